# Hardening of every compiled object and linked program, as Debian builds
# its packages: immediate binding and a read-only relocation table always,
# and in the optimised build types (the package is a release build) the
# checked variants of the C library's string and memory functions, which
# need optimisation to work. Sanitizer and fuzz builds keep their own
# interceptors and go without the checked variants.
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND NOT NIMBREL_BUILD_FUZZERS)
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
