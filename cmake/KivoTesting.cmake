enable_testing()
include(GoogleTest)

# Every program the native suites run, and nothing else: the tsan preset builds just this target.
add_custom_target(kivo_native_tests)

# kivo_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [OWN_MAIN] [PROPERTIES p1 v1 ...])
# OWN_MAIN: the sources hold the entry point, in place of GoogleTest's. PROPERTIES are further
# ctest properties of each discovered test.
function(kivo_add_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # A fuzzing build runs its fuzz targets alone: its test programs are neither built nor listed.
  if(KIVO_FUZZ)
    return()
  endif()
  add_dependencies(kivo_native_tests ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS native ${ARG_PROPERTIES})
endfunction()
