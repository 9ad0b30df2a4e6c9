/*
 * Answers questions about the running process from /proc and from system calls. The executable
 * path, process name and kernel strings sit in function-local statics, so the first call does the
 * work and later calls return the same object. The process id and host name are asked for on each
 * call, and the version numbers are parsed each time from the kept release string.
 */
#include "Bundle/ProcessInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace nimbrel {
namespace {

const utsname& systemName() {
  static const utsname name = [] {
    utsname value{};
    // A failed call leaves zeroed fields, which read as empty strings.
    if (::uname(&value) != 0) value = utsname{};
    return value;
  }();
  return name;
}

}  // namespace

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

int ProcessInfo::processIdentifier() { return static_cast<int>(::getpid()); }

const std::string& ProcessInfo::operatingSystemName() {
  static const std::string name = systemName().sysname[0] != '\0' ? systemName().sysname : "Linux";
  return name;
}

const std::string& ProcessInfo::operatingSystemVersionString() {
  static const std::string release = systemName().release;
  return release;
}

ProcessInfo::OperatingSystemVersion ProcessInfo::operatingSystemVersion() {
  OperatingSystemVersion version;
  int* parts[] = {&version.majorVersion, &version.minorVersion, &version.patchVersion};
  const char* text = operatingSystemVersionString().c_str();
  for (int* part : parts) {
    // "6.1.0-18-amd64" gives 6, 1 and 0, then stops at the dash. Testing for a digit first matters
    // because strtol would also accept leading spaces and signs.
    if (*text < '0' || *text > '9') break;
    char* end = nullptr;
    // A number too large for long comes back as LONG_MAX, which the next line lowers to INT_MAX.
    const long value = std::strtol(text, &end, 10);
    *part = value > INT_MAX ? INT_MAX : static_cast<int>(value);
    text = end;
    if (*text != '.') break;
    ++text;
  }
  return version;
}

std::string ProcessInfo::hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so the name is terminated even if the system cuts
  // it short without a terminator.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

}  // namespace nimbrel
