#pragma once

#include <cstdint>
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

  // The id of this process. Not cached: a forked child answers its own.
  static int processIdentifier();

  // The kernel's name for the operating system (uname's sysname, "Linux").
  static const std::string& operatingSystemName();

  // The kernel release as uname gives it ("6.1.0-18-amd64").
  static const std::string& operatingSystemVersionString();

  // The leading numbers of the release ("6.1.0-18-amd64" -> 6, 1, 0); parts
  // the release does not give are 0.
  struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
  };
  static OperatingSystemVersion operatingSystemVersion();

  // The memory of this process resident in RAM, in bytes
  // (/proc/self/statm, kept open: one system call), read on every call;
  // nothing when the system does not say. Any thread.
  static std::optional<std::uint64_t> residentMemoryBytes();

  // The network name of this machine, read on every call (it can change);
  // "localhost" when the system does not say.
  static std::string hostName();
};

}  // namespace nimbrel
