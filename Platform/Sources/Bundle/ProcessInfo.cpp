#include "Bundle/ProcessInfo.h"

#include <fstream>
#include <system_error>

namespace nimbrel {

const std::optional<std::filesystem::path>& ProcessInfo::executablePath() {
  static const std::optional<std::filesystem::path> path =
      []() -> std::optional<std::filesystem::path> {
    std::error_code error;
    auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || resolved.empty()) return std::nullopt;
    return resolved;
  }();
  return path;
}

const std::string& ProcessInfo::processName() {
  static const std::string name = [] {
    if (const auto& executable = executablePath()) {
      std::string fileName = executable->filename().string();
      if (!fileName.empty()) return fileName;
    }
    std::ifstream comm("/proc/self/comm");
    std::string line;
    if (comm && std::getline(comm, line) && !line.empty()) return line;
    return std::string("unknown");
  }();
  return name;
}

}  // namespace nimbrel
