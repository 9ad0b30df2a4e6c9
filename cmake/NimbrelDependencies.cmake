# Every third-party dependency is found here, once, as an imported target.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(simdjson REQUIRED)
find_package(msgpack REQUIRED CONFIG)  # msgpack-c 4.x installs as msgpackc-cxx

pkg_check_modules(JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(NCURSES REQUIRED IMPORTED_TARGET ncursesw)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)

add_library(nimbrel_msgpack INTERFACE)
target_compile_definitions(nimbrel_msgpack INTERFACE MSGPACK_NO_BOOST)
target_link_libraries(nimbrel_msgpack INTERFACE msgpackc-cxx)

# The benchmarks use the tests' support libraries, which link GoogleTest.
if(NIMBREL_BUILD_TESTS OR NIMBREL_BUILD_BENCHMARKS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(NIMBREL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
