/*
 * Answers questions about the running process from /proc, uname and gethostname. Facts that stay
 * fixed live in function-local statics: the first call computes them and later calls return a
 * reference to the same object. The process name builds on the executable path, and the numeric
 * version on the release string. Host name, process id and resident memory are asked for anew on
 * each call. The only mutable shared state is the statm descriptor, an atomic that threads may
 * race to fill.
 */
#include "Bundle/ProcessInfo.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace nimbrel {
namespace {

const utsname& systemName() {
  static const utsname name = [] {
    utsname value{};
    // After a failure every field is an empty string, which gives "Linux" as the system name and
    // 0, 0, 0 as the version.
    if (::uname(&value) != 0) value = utsname{};
    return value;
  }();
  return name;
}

// /proc/self/statm, opened once and read from its start each time: one
// system call per reading rather than three. The descriptor names the
// process that opened it, so a forked child forgets it (and opens its own).
std::atomic<int> statmDescriptor{-1};

int statm() {
  int fd = statmDescriptor.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  // The fork hook is registered before a descriptor is published. If registration fails, the
  // descriptor stays unpublished and residentMemoryBytes closes it after one reading.
  static const bool forgottenInChildren = [] {
    return ::pthread_atfork(nullptr, nullptr,
                            [] { statmDescriptor.store(-1, std::memory_order_relaxed); }) == 0;
  }();
  const int opened = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (opened < 0 || !forgottenInChildren) return opened;
  int expected = -1;
  // A failed exchange writes the winning thread's descriptor into `expected`, which is why that is
  // returned below.
  if (statmDescriptor.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) {
    return opened;
  }
  ::close(opened);  // another thread's came first
  return expected;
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
    // The kernel keeps at most 15 characters here, so a longer name comes out cut.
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
    // strtol would also accept leading spaces and a sign, so a digit is required first.
    // "6.1.0-18-amd64" gives 6, 1 and 0; "6.1-rc3" stops at the "-" and leaves the patch at 0.
    if (*text < '0' || *text > '9') break;
    char* end = nullptr;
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
  // The zeroed buffer's last byte is never offered to the call, so even a cut name is terminated.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::optional<std::uint64_t> ProcessInfo::residentMemoryBytes() {
  const int fd = statm();
  if (fd < 0) return std::nullopt;
  char text[128];
  // Reading at offset 0 leaves the file position alone, so threads can share the descriptor.
  const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
  // Without the hook a descriptor could outlive a fork: it is used once.
  if (statmDescriptor.load(std::memory_order_relaxed) != fd) ::close(fd);
  if (length <= 0) return std::nullopt;
  text[length] = '\0';
  // "size resident shared ...", in pages.
  char* end = nullptr;
  // The first number is parsed only to find where the second starts: "2500 600 ..." with 4096-byte
  // pages gives 600 * 4096 = 2457600 bytes.
  std::strtoull(text, &end, 10);
  if (end == text) return std::nullopt;
  const char* residentText = end;
  const unsigned long long pages = std::strtoull(residentText, &end, 10);
  if (end == residentText) return std::nullopt;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return static_cast<std::uint64_t>(pages) *
         static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096);
}

}  // namespace nimbrel
