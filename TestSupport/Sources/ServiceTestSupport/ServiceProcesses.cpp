/*
 * Looks at service processes from outside, through /proc and a pidfd, so none of them has to be a
 * child of the caller. The functions share no state and are tied together only by the pid.
 */
#include "ServiceTestSupport/ServiceProcesses.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "FileSystem/Files.h"

namespace nimbrel::testing {

std::vector<pid_t> servicePids(const std::filesystem::path& executable,
                               const std::string& runtimeDirectory) {
  std::vector<pid_t> pids;
  std::error_code error;
  const auto target = std::filesystem::canonical(executable, error);
  const std::string variable = "NIMBREL_RUNTIME_DIR=" + runtimeDirectory;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    // The `exe` link names the resolved file, which is why `target` was made canonical first.
    if (std::filesystem::read_symlink(entry.path() / "exe", ignored) != target) continue;
    // Empty when the process has just ended (ESRCH).
    auto text = readFileText(entry.path() / "environ");
    std::istringstream variables(text ? std::move(text).value() : std::string());
    for (std::string item; std::getline(variables, item, '\0');) {
      // Entries in `environ` end in a NUL and are compared whole, so a runtime directory /tmp/a
      // does not match a process using /tmp/ab.
      if (item == variable) pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return pids;
}

std::optional<std::uint64_t> residentBytes(pid_t pid) {
  auto text = readFileText("/proc/" + std::to_string(pid) + "/statm");
  if (!text) return std::nullopt;
  std::istringstream fields(std::move(text).value());
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(fields >> size >> resident)) return std::nullopt;
  // The second field of statm counts pages: 2560 pages of 4096 bytes give 10485760.
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  // A pidfd becomes readable when its process ends, so poll returns 1 then and 0 on timeout.
  const bool exited = ::poll(&p, 1, static_cast<int>(timeout.count())) == 1;
  ::close(fd);
  return exited;
}

}  // namespace nimbrel::testing
