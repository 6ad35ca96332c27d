# Every native dependency comes from a Debian package (see scripts/lib/install-deps).
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
if(KIVO_BENCH)
  find_package(benchmark REQUIRED)
endif()
find_package(Threads REQUIRED)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(kivo_asio INTERFACE)
target_include_directories(kivo_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(kivo_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(kivo_asio INTERFACE Threads::Threads)
# This Asio looks for clang's old coroutines TS before it offers co_await; clang 16 has the C++20
# coroutines that Asio uses with GCC.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(kivo_asio INTERFACE ASIO_HAS_CO_AWAIT=1)
endif()
# ThreadSanitizer does not model the fences Asio puts around handler calls; the scheduler's mutex
# already orders a handler's memory, so the TSan build leaves the fences out and sees that mutex.
if("thread" IN_LIST KIVO_SANITIZE)
  target_compile_definitions(kivo_asio INTERFACE ASIO_DISABLE_FENCED_BLOCK)
endif()

find_program(NODE_EXECUTABLE node REQUIRED)
