/*
 * Asks sd-login which user unit holds the calling process (pid 0); any error becomes nullopt.
 */
#include "Journal/UserUnit.h"

#include <systemd/sd-login.h>

#include <cstdlib>

namespace nimbrel {

std::optional<std::string> userUnitOfThisProcess() {
  char* unit = nullptr;
  if (sd_pid_get_user_unit(0, &unit) < 0 || unit == nullptr) return std::nullopt;
  std::string name(unit);
  // libsystemd mallocs the string and leaves freeing it to the caller.
  std::free(unit);
  return name;
}

}  // namespace nimbrel
