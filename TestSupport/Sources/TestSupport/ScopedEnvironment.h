#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel::testing {

// Sets or removes environment variables for the life of the object and puts
// every one back as it was (set or unset) when it goes, in reverse order.
// The environment is process-wide: use it only while no other thread reads
// it, from one thread.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // Shorthand for one `set`.
  ScopedEnvironment(const std::string& name, const std::string& value) { set(name, value); }

  ScopedEnvironment& set(const std::string& name, const std::string& value);
  ScopedEnvironment& unset(const std::string& name);

 private:
  void remember(const std::string& name);

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace nimbrel::testing
