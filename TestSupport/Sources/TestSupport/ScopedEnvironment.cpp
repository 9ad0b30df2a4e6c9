/*
 * Saves each variable's old value before changing it and replays the saved values on destruction.
 */
#include "TestSupport/ScopedEnvironment.h"

#include <stdlib.h>

namespace nimbrel::testing {

ScopedEnvironment::~ScopedEnvironment() {
  // With A=1 set to 2 and then 3, the saved values are 1 and 2; going backwards leaves 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnvironment::remember(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  // Copied at once, since a later setenv may invalidate getenv's pointer.
  saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnvironment& ScopedEnvironment::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
  return *this;
}

ScopedEnvironment& ScopedEnvironment::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
  return *this;
}

}  // namespace nimbrel::testing
