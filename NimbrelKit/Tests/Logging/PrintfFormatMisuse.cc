// Compiled by the printf_format_misuse tests, once per CASE: case 0 must
// compile, every other case must be refused by the compiler.
#include <cstdint>

#include "Logging/Logger.h"

void use(const nimbrel::Logger& logger, const char* text) {
  (void)text;
#if CASE == 0
  logger.infof("%d %s %zu %f", 1, "ok", sizeof(int), 2.0);
  logger.infof("%{public}s %{private}d", "ok", 1);
#elif CASE == 1
  logger.infof("%d", 1.5);  // a double for an integer directive
#elif CASE == 2
  logger.infof("%d %d", 1);  // too few arguments
#elif CASE == 3
  logger.infof("%d", 1, 2);  // too many arguments
#elif CASE == 4
  logger.infof("%s", 42);  // an integer for a string
#elif CASE == 5
  logger.infof("%n", static_cast<int*>(nullptr));  // writes through its argument
#elif CASE == 6
  logger.infof("%d", std::int64_t{1});  // 64 bits for a 32-bit directive
#elif CASE == 7
  logger.infof(text);  // a format that is not a constant text
#elif CASE == 8
  logger.infof("%1$d", 1);  // positional arguments
#elif CASE == 9
  logger.infof("trailing %");  // incomplete directive
#elif CASE == 10
  logger.infof("%{secret}d", 1);  // an unknown annotation
#elif CASE == 11
  logger.infof("%{public}%");  // an annotation on "%%"
#elif CASE == 12
  logger.infof("%{public", 1);  // an annotation without its brace
#endif
}
