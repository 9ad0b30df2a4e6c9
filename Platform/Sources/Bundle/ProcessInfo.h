#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nimbrel {

// Facts about the running process, read once on first use (thread-safe) and
// kept for its life.
class ProcessInfo {
 public:
  // The file of the running executable, symbolic links resolved
  // (/proc/self/exe); nothing when the system does not say.
  static const std::optional<std::filesystem::path>& executablePath();

  // The process name: the file name of the executable, else the kernel's
  // name of the process (/proc/self/comm), else "unknown". Never empty.
  static const std::string& processName();
};

}  // namespace nimbrel
