# The Windows setup program: the stripped programs (their debugging information kept in
# setup-files/ as NAME.debug, linked by .gnu_debuglink), then makensis over plixo.nsi.
#   cmake --build build-win32 --target setup   ->  build-win32/Plixo-<version>-setup.exe

find_program(PLIXO_MAKENSIS makensis)
if(NOT PLIXO_MAKENSIS)
  message(WARNING "makensis not found (package nsis): no setup program and no setup tests")
  return()
endif()

set(PLIXO_SETUP_FILES ${CMAKE_BINARY_DIR}/setup-files)
set(PLIXO_SETUP_FILE ${CMAKE_BINARY_DIR}/Plixo-${PROJECT_VERSION}-setup.exe)
file(MAKE_DIRECTORY ${PLIXO_SETUP_FILES})

# plixo_stripped(TARGET FILE): FILE in setup-files without debugging information, and
# FILE.debug beside it with that information alone.
set(stripped "")
function(plixo_stripped target name)
  add_custom_command(OUTPUT ${PLIXO_SETUP_FILES}/${name} ${PLIXO_SETUP_FILES}/${name}.debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${name}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${name}.debug $<TARGET_FILE:${target}> ${name}
    WORKING_DIRECTORY ${PLIXO_SETUP_FILES}
    DEPENDS ${target}
    COMMENT "Stripping ${name} (its debugging information into ${name}.debug)")
  set(stripped ${stripped} ${PLIXO_SETUP_FILES}/${name} PARENT_SCOPE)
endfunction()
plixo_stripped(Wendlock Wendlock.dll)
plixo_stripped(plixo-xref plixo-xref.exe)
plixo_stripped(plixo-lsp plixo-lsp.exe)

set(nsi ${CMAKE_CURRENT_BINARY_DIR}/plixo.nsi)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/plixo.nsi.in ${nsi} @ONLY)
add_custom_command(OUTPUT ${PLIXO_SETUP_FILE}
  COMMAND ${PLIXO_MAKENSIS} -V2 ${nsi}
  DEPENDS ${nsi} ${stripped} ${CMAKE_CURRENT_SOURCE_DIR}/plixo.nsi.in
  COMMENT "Making Plixo-${PROJECT_VERSION}-setup.exe")
add_custom_target(setup ALL DEPENDS ${PLIXO_SETUP_FILE})

# ---- Tests -------------------------------------------------------------------------------
# Three more setup programs from the same script, quickly compressed: an older version of
# the same files (the update), one whose library refuses registration (the rollback), and
# a newer one that goes straight to its installation page (the retry, answered by the probe).
add_library(plixo_failing_server MODULE failing_server_test_util.cc)
set_target_properties(plixo_failing_server PROPERTIES PREFIX "" OUTPUT_NAME Wendlock SUFFIX .dll
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/failing)
target_link_libraries(plixo_failing_server PRIVATE oleaut32)
target_link_options(plixo_failing_server PRIVATE -static
  ${CMAKE_CURRENT_SOURCE_DIR}/failing_server.def -Wl,--enable-stdcall-fixup)

set(test_setups ${CMAKE_CURRENT_BINARY_DIR}/test-setups)
set(old_setup ${test_setups}/Plixo-1.0.0.0-setup.exe)
set(failing_setup ${test_setups}/Plixo-failing-setup.exe)
set(retry_setup ${test_setups}/Plixo-1.3.0.0-setup.exe)
add_custom_command(OUTPUT ${old_setup} ${failing_setup} ${retry_setup}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${test_setups}
  COMMAND ${PLIXO_MAKENSIS} -V2 -DVERSION=1.0.0.0 -DCOMPRESSOR=zlib -DOUTFILE=${old_setup} ${nsi}
  COMMAND ${PLIXO_MAKENSIS} -V2 -DVERSION=1.2.0.0 -DCOMPRESSOR=zlib -DOUTFILE=${failing_setup}
          -DADDIN_DLL=$<TARGET_FILE:plixo_failing_server> ${nsi}
  COMMAND ${PLIXO_MAKENSIS} -V2 -DVERSION=1.3.0.0 -DCOMPRESSOR=zlib -DSKIP_CHOICES -DOUTFILE=${retry_setup} ${nsi}
  DEPENDS ${nsi} ${stripped} plixo_failing_server
  COMMENT "Making the setup programs of the setup tests")
add_custom_target(setup_test_programs ALL DEPENDS ${old_setup} ${failing_setup} ${retry_setup})

# Creates the add-in by its identifier for programs and connects it; holds a library open.
add_executable(plixo_setup_probe setup_probe_test_util.cc ${CMAKE_SOURCE_DIR}/addin/com/test_environment.cc)
target_link_libraries(plixo_setup_probe PRIVATE plixo_addin_com)
target_link_options(plixo_setup_probe PRIVATE -municode)

add_test(NAME SetupProgram
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/setup_test.sh
    ${CMAKE_BINARY_DIR}/wineprefix-setup ${PLIXO_SETUP_FILE} ${old_setup} ${failing_setup} ${retry_setup}
    $<TARGET_FILE:plixo_setup_probe> ${PLIXO_SETUP_FILES} ${CMAKE_SOURCE_DIR}/examples/Sample/Sample.vbp
    ${PROJECT_VERSION})
# Its own prefix; the registry it reads is that prefix's.
set_tests_properties(SetupProgram PROPERTIES TIMEOUT 300)
