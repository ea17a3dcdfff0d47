# Linux: the install rules and the .deb.
#   cmake --install build [--prefix DIR]
#   cmake --build build --target package   ->  build/plixo_<version>_amd64.deb
# Programs into bin/, the add-in library into lib/plixo/ (register it once per user:
# regsvr /usr/lib/plixo/Wendlock.so), the README, the copyright note and the manual pages.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# A private library folder, the same on every system (not the multiarch one).
set(PLIXO_LIBRARY_FOLDER lib/plixo)

install(TARGETS plixo-xref plixo-lsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vbhost AND TARGET regsvr AND TARGET Wendlock)
  install(TARGETS vbhost regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A library that is loaded, not run: no execute bits.
  install(TARGETS Wendlock LIBRARY DESTINATION ${PLIXO_LIBRARY_FOLDER}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PLIXO_PUBLISHER} <${PLIXO_MAIL_ADDRESS}>")
set(doc ${CMAKE_CURRENT_BINARY_DIR}/doc)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/copyright.in ${doc}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/changelog.in ${doc}/changelog @ONLY)
foreach(page plixo-xref.1 plixo-lsp.1 vbhost.1 regsvr.1)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${page} ${doc}/${page} @ONLY)
endforeach()
# Compressed as Debian keeps them, without a time stamp.
set(compressed "")
foreach(name changelog plixo-xref.1 plixo-lsp.1 vbhost.1 regsvr.1)
  add_custom_command(OUTPUT ${doc}/${name}.gz
    COMMAND gzip -9nkf ${name}
    WORKING_DIRECTORY ${doc}
    DEPENDS ${doc}/${name}
    COMMENT "Compressing ${name}")
  list(APPEND compressed ${doc}/${name}.gz)
endforeach()
add_custom_target(plixo_documentation ALL DEPENDS ${compressed})

set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/plixo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${doc}/copyright ${doc}/changelog.gz DESTINATION ${docdir}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${doc}/plixo-xref.1.gz ${doc}/plixo-lsp.1.gz ${doc}/vbhost.1.gz ${doc}/regsvr.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plixo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${PLIXO_PUBLISHER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cross reference of Visual Basic 6 projects")
# (The summary comes first; CPack indents the lines.)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Plixo reads a Visual Basic 6 project and builds its cross reference:
the components, the members each component declares and every place in
the code that uses a component or member name, with the procedure, line
and column of the use, and marks for members that nothing uses.

This package holds plixo-xref (the listing, an RTF report or JSON on the
command line), plixo-lsp (a language server for editors), vbhost (a small
development environment that opens, edits and saves VB6 projects and
loads add-ins), regsvr (registers an add-in library) and the add-in
Wendlock.so with its reference window.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# The package built from this build, inspected, unpacked into a scratch root and run there.
if(TARGET vbhost AND TARGET regsvr AND TARGET Wendlock)
  add_test(NAME DebianPackage
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/deb_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
      ${CMAKE_SOURCE_DIR}/examples/Sample/Sample.vbp $<TARGET_FILE:plixo-xref>)
  set_tests_properties(DebianPackage PROPERTIES TIMEOUT 300 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
