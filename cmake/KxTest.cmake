# kx_add_test(NAME name LABEL label SOURCES ... LIBS ...)
# One GoogleTest program per call; its cases are registered one by one with ctest under the label, so
# `ctest -L engine` runs one layer. Each case gets the limit in KX_TEST_TIMEOUT (seconds), which the folder that
# registers a label's tests sets to fit them: a hang is reported within minutes, not after ten.
set(KX_TEST_TIMEOUT_SCALE 1 CACHE STRING "Multiplies every test's limit; debug and sanitizer builds run slower")

function(kx_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT KX_TEST_TIMEOUT)
    message(FATAL_ERROR "kx_add_test(${T_NAME}): set KX_TEST_TIMEOUT for the ${T_LABEL} tests first")
  endif()
  math(EXPR limit "${KX_TEST_TIMEOUT} * ${KX_TEST_TIMEOUT_SCALE}")
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${limit})
endfunction()
