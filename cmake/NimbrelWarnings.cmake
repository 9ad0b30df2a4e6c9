# The one place that sets warning flags for the project's own targets.
add_library(nimbrel_warnings INTERFACE)
target_compile_options(nimbrel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  $<$<BOOL:${NIMBREL_WERROR}>:-Werror>)
