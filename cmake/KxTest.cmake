# kx_add_test(NAME name LABEL label SOURCES ... LIBS ...)
# One GoogleTest program per call; its cases are registered one by one with ctest under the label, so
# `ctest -L engine` runs one layer.
function(kx_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
endfunction()
