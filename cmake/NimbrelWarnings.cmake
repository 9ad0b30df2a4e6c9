# The one place that sets warning flags for the project's own targets.
add_library(nimbrel_warnings INTERFACE)
target_compile_options(nimbrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  # clang checks the Mutex annotations (Foundation/Mutex.h); gcc has no such check.
  $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>
  $<$<BOOL:${NIMBREL_WERROR}>:-Werror>)
