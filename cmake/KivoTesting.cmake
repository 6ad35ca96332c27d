enable_testing()
include(GoogleTest)

# Every program the native suites run, and nothing else: the tsan preset builds just this target.
add_custom_target(kivo_native_tests)

# kivo_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [PROPERTIES p1 v1 ...])
# PROPERTIES are further ctest properties of each discovered test.
function(kivo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_dependencies(kivo_native_tests ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS native ${ARG_PROPERTIES})
endfunction()
