option(KIVO_WERROR "Treat compiler warnings as errors" OFF)
set(KIVO_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address;undefined or thread")
set(KIVO_PROFILE "production" CACHE STRING "Host and key profile: production or test")
set_property(CACHE KIVO_PROFILE PROPERTY STRINGS production test)
# The benchmarks of bench/ are built by the bench preset alone: no test suite runs them.
option(KIVO_BENCH "Build the benchmarks of bench/" OFF)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
# GCC 12 at -O2 and above reports std::string concatenation inside libstdc++ as overlapping memcpy
# (GCC bug 105651); the warning says nothing about this code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
if(KIVO_WERROR)
  add_compile_options(-Werror)
endif()

if(KIVO_SANITIZE)
  list(JOIN KIVO_SANITIZE "," kivo_sanitizers)
  add_compile_options(-fsanitize=${kivo_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${kivo_sanitizers})
  if("undefined" IN_LIST KIVO_SANITIZE)
    # The program's instrumented copies of inline libstdc++ functions take the place of the ones
    # inside the WebKit libraries, which are built without RTTI: the vptr check then fails on
    # JavaScriptCore's own objects and ends the process.
    add_compile_options(-fno-sanitize-recover=undefined -fno-sanitize=vptr)
  endif()
endif()

# Fuzzing builds everything with clang 16's coverage instrumentation; tests/fuzz links the targets
# with libFuzzer's driver. Clang 16 takes C++23 only as -std=c++2b, and this libstdc++ shows
# std::expected only when the compiler reports C++20 concepts, which clang 16 implements but reports
# as an older revision.
option(KIVO_FUZZ "Build the libFuzzer targets of tests/fuzz (clang only)" OFF)
if(KIVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KIVO_FUZZ needs clang (the fuzz preset sets clang++-16)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link
                      "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-U__cpp_concepts -D__cpp_concepts=202002L>")
endif()
