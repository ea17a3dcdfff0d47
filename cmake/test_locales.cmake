# Locales that tests switch to, made by the build into its own locale/ folder, which CTest
# hands those tests as LOCPATH, so that they run on machines that never generated these
# locales (localedef reads their sources from the locales package): de_DE for a decimal
# comma, en_US for digit grouping, tr_TR for the dotted capital I, ru_RU for Wine's ANSI
# code page 1251. Included from the top CMakeLists.txt for both targets (the locales are
# this machine's, for the tests' programs and for Wine).
find_program(PLIXO_LOCALEDEF localedef REQUIRED)
set(PLIXO_TEST_LOCPATH ${CMAKE_BINARY_DIR}/locale)
set(plixo_test_locale_files "")
foreach(locale de_DE en_US tr_TR ru_RU)
  set(folder ${PLIXO_TEST_LOCPATH}/${locale}.UTF-8)
  # localedef exits 1 for mere warnings: what counts is the locale's files.
  add_custom_command(OUTPUT ${folder}/LC_NUMERIC
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PLIXO_TEST_LOCPATH}
    COMMAND sh -c "\"$0\" -i \"$1\" -f UTF-8 \"$2\" || test -f \"$2/LC_NUMERIC\""
      ${PLIXO_LOCALEDEF} ${locale} ${folder}
    COMMENT "Making the ${locale}.UTF-8 locale for the tests"
    VERBATIM)
  list(APPEND plixo_test_locale_files ${folder}/LC_NUMERIC)
endforeach()
add_custom_target(plixo_test_locales ALL DEPENDS ${plixo_test_locale_files})
