# The most seconds one test of a test program may take. A sanitizer build runs several times
# slower and raises it (scripts/run-sanitizers.sh).
set(HL_TEST_TIMEOUT 300 CACHE STRING "Seconds a test of a test program may take")

# hl_add_tests(NAME name SOURCES ... LIBS ...)
# One gtest executable per folder, run offscreen through the shared test main.
function(hl_add_tests)
  if(NOT HL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE hl_flags hl_test_support ${T_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    # listing the tests starts the program, which a busy machine can make slow
    DISCOVERY_TIMEOUT 120
    # the label picks one program's tests (ctest -L), as the sanitizer run in CI does
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${HL_TEST_TIMEOUT} LABELS ${T_NAME})
endfunction()

# hl_add_locale_runs(TARGET exe FILTER gtest-filter LOCALES de_DE.UTF-8 ...)
# The tests of FILTER once more for each locale, each run its own ctest entry
# (exe.de_DE), made as a user of that locale makes it (HL_TEST_LOCALE: LANG for the test and
# the programs it starts, the C library's locale, the sandbox's system and user locale). A
# locale that is not installed fails the run; so does a filter that runs no test.
function(hl_add_locale_runs)
  cmake_parse_arguments(T "" "TARGET;FILTER" "LOCALES" ${ARGN})
  if(NOT HL_BUILD_TESTS OR NOT TARGET ${T_TARGET})
    return()
  endif()
  foreach(locale ${T_LOCALES})
    string(REGEX REPLACE "\\..*$" "" short "${locale}")
    add_test(NAME ${T_TARGET}.${short} COMMAND ${T_TARGET} --gtest_filter=${T_FILTER})
    set_tests_properties(${T_TARGET}.${short} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HL_TEST_LOCALE=${locale}" TIMEOUT ${HL_TEST_TIMEOUT} LABELS ${T_TARGET}
      FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests")
  endforeach()
endfunction()
