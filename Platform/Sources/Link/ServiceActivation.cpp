/*
 * Connects a client to a named service over its Unix socket, starting the service when nobody
 * listens, and gives the service its listening socket. A launching client binds the socket itself,
 * connects to it, and passes it to the new process as descriptor 3, described by LISTEN_ variables
 * that `takeActivatedListenSocket` reads there. A service started otherwise binds through
 * `listenOnServiceSocket`. Both sides probe and replace the socket path under one lock file per
 * service, so two processes cannot each remove the other's fresh socket.
 */
#include "Link/ServiceActivation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "FileSystem/SystemCalls.h"
#include "Foundation/SystemError.h"
#include "Link/LinkDiagnostics.h"
#include "Link/LinkError.h"
#include "Link/ServicePaths.h"
#include "Link/UnixSocket.h"

extern char** environ;

namespace nimbrel {
namespace {

constexpr int kActivatedFd = 3;
constexpr const char* kListenPidPrefix = "LISTEN_PID=";
// Room for 19 digits, enough for the largest 64-bit `long`, and the closing NUL.
constexpr std::size_t kPidDigits = 20;

// ENOENT means no socket file, ECONNREFUSED a file whose listener is gone. Other errors, such as a
// denied permission, do not show that the path may be replaced.
bool nobodyListens(const Error& error) {
  const auto* system = error.as<SystemError>();
  return system != nullptr &&
         (system->errnoValue() == ENOENT || system->errnoValue() == ECONNREFUSED);
}

// These are dropped from the copied environment because they would describe a socket handed to the
// client, not the one passed on here.
bool isActivationVariable(std::string_view entry) {
  return entry.starts_with("LISTEN_PID=") || entry.starts_with("LISTEN_FDS=") ||
         entry.starts_with("LISTEN_FDNAMES=");
}

// Everything the child needs, made before fork: after fork the child may only
// make async-signal-safe calls, so no allocation happens there.
struct ChildPlan {
  // `argv` and `envp` point into these strings, so neither vector may change once the pointers are
  // taken. Moving the plan keeps them valid; copying it would not.
  std::vector<std::string> argumentStorage;
  std::vector<std::string> environmentStorage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  char* listenPidDigits = nullptr;  // inside environmentStorage, kPidDigits chars
};

ChildPlan makePlan(std::string_view name, const ServiceLaunchOptions& launch) {
  ChildPlan plan;
  plan.argumentStorage.push_back(launch.executablePath);
  for (const auto& argument : launch.arguments) plan.argumentStorage.push_back(argument);

  auto overridden = [&](std::string_view entry) {
    for (const auto& [key, value] : launch.environment) {
      // The '=' must follow the key directly: a key PATH replaces "PATH=/bin" but leaves
      // "PATHS=/x".
      if (entry.size() > key.size() && entry.starts_with(key) && entry[key.size()] == '=') {
        return true;
      }
    }
    return false;
  };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!isActivationVariable(text) && !overridden(text))
      plan.environmentStorage.emplace_back(text);
  }
  for (const auto& [key, value] : launch.environment) {
    plan.environmentStorage.push_back(key + "=" + value);
  }
  plan.environmentStorage.push_back("LISTEN_FDS=1");
  plan.environmentStorage.push_back("LISTEN_FDNAMES=" + std::string(name));
  // The pid is known only after the second fork, so space is reserved here and filled in then.
  // This must stay the last entry, since `listenPidDigits` is taken from `back()`.
  plan.environmentStorage.push_back(std::string(kListenPidPrefix) + std::string(kPidDigits, '\0'));

  for (auto& argument : plan.argumentStorage) plan.argv.push_back(argument.data());
  plan.argv.push_back(nullptr);
  for (auto& entry : plan.environmentStorage) plan.envp.push_back(entry.data());
  plan.envp.push_back(nullptr);
  plan.listenPidDigits = plan.environmentStorage.back().data() + std::strlen(kListenPidPrefix);
  return plan;
}

// Async-signal-safe decimal formatting into `out` (kPidDigits chars, NUL-padded).
void writeDigits(char* out, long value) {
  // Digits come out lowest first: 4071 is collected as "1704" and copied back to front. `value`
  // must not be negative; 0 yields "0".
  char reversed[kPidDigits];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < kPidDigits - 1);
  for (std::size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  out[count] = '\0';
}

// Runs in the forked service process and never returns: it either becomes the service through
// `execve` or writes an errno to `statusFd` and exits.
[[noreturn]] void runGrandchild(const ChildPlan& plan, int listenFd, int logFd, int nullFd,
                                int statusFd) {
  // Lift every descriptor we need above the ones being replaced, so no
  // dup2 below overwrites another's source.
  listenFd = ::fcntl(listenFd, F_DUPFD_CLOEXEC, 10);
  logFd = ::fcntl(logFd, F_DUPFD_CLOEXEC, 10);
  nullFd = ::fcntl(nullFd, F_DUPFD_CLOEXEC, 10);
  statusFd = ::fcntl(statusFd, F_DUPFD_CLOEXEC, 10);
  int failure = 0;
  if (listenFd < 0 || logFd < 0 || nullFd < 0 || statusFd < 0) failure = errno;
  // `dup2` onto a different number clears close-on-exec, so 0 to 3 survive `execve` while the
  // lifted copies close. Had a source already been number 3, `dup2` would have left its flag set.
  if (failure == 0 && (::dup2(nullFd, 0) < 0 || ::dup2(logFd, 1) < 0 || ::dup2(logFd, 2) < 0 ||
                       ::dup2(listenFd, kActivatedFd) < 0)) {
    failure = errno;
  }
  if (failure == 0) {
    // Descriptors that other code of the client left inheritable must not
    // reach the service.
    ::close_range(kActivatedFd + 1, std::numeric_limits<unsigned>::max(), CLOSE_RANGE_CLOEXEC);
    // Blocked and ignored signals carry over `execve`, so without this a client that ignores
    // SIGPIPE, say, would pass that on to the service.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaults, nullptr);
    }
    // `execve` keeps the pid, so this is the number the service compares with its own.
    writeDigits(plan.listenPidDigits, static_cast<long>(::getpid()));
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    // Reached only when `execve` failed, as it does not return on success.
    failure = errno;
  }
  if (statusFd >= 0) {
    [[maybe_unused]] auto written = ::write(statusFd, &failure, sizeof failure);
  }
  ::_exit(127);
}

// Returns once the program has been executed, not once it is ready to accept. `listenFd` stays the
// caller's.
Result<void> startService(std::string_view name, const ServiceLaunchOptions& launch, int listenFd) {
  std::string logPath = launch.logFilePath;
  if (logPath.empty()) {
    auto directory = serviceStateDirectory();
    if (!directory) return directory.error();
    logPath = *directory + "/extension-host.log";
  }
  // Append mode puts each write at the end, so services sharing this log do not overwrite one
  // another.
  UniqueFd logFd(::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!logFd) return SystemError::fromErrno("open", logPath);
  UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!nullFd) return SystemError::fromErrno("open", "/dev/null");
  int status[2];
  // Close-on-exec makes the pipe report success: a working `execve` closes the write end and the
  // parent reads end of file.
  if (::pipe2(status, O_CLOEXEC) != 0) return SystemError::fromErrno("pipe2");
  UniqueFd statusRead(status[0]);
  UniqueFd statusWrite(status[1]);

  const ChildPlan plan = makePlan(name, launch);
  const pid_t intermediate = ::fork();
  if (intermediate < 0) return SystemError::fromErrno("fork", launch.executablePath);
  if (intermediate == 0) {
    // A new session without a controlling terminal, then a second fork so
    // the service is reparented away from the client and never becomes its
    // zombie.
    ::setsid();
    const pid_t service = ::fork();
    // These exit codes tell the parent whether the second fork worked. `_exit` skips the exit
    // handlers and stdio buffers copied from the client.
    if (service < 0) ::_exit(1);
    if (service > 0) ::_exit(0);
    runGrandchild(plan, listenFd, logFd.get(), nullFd.get(), statusWrite.get());
  }
  // The parent's own write end must go first, or the read below would never see end of file and
  // would block.
  statusWrite.reset();
  int waitStatus = 0;
  // Reaps the intermediate process, which exits right after its fork.
  retryingOnInterrupt([&] { return ::waitpid(intermediate, &waitStatus, 0); });
  if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) {
    return LinkError(LinkError::serviceLaunchFailed,
                     "Could not start " + launch.executablePath + ": fork failed");
  }
  int execError = 0;
  const ssize_t got =
      retryingOnInterrupt([&] { return ::read(statusRead.get(), &execError, sizeof execError); });
  // An int is written to a pipe in one piece, so the read gives either nothing, meaning the
  // program runs, or a whole errno, such as ENOENT for a missing executable.
  if (got == static_cast<ssize_t>(sizeof execError)) {
    return LinkError(LinkError::serviceLaunchFailed,
                     "Could not start " + launch.executablePath + ": " +
                         SystemError(execError, "execve").localizedDescription());
  }
  return success();
}

// Waits until no other process holds the lock. It lasts until the returned descriptor is closed,
// so callers keep it in a local for the whole check and replacement.
Result<UniqueFd> lockService(std::string_view name) {
  auto lockPath = serviceLockPath(name);
  if (!lockPath) return lockPath.error();
  UniqueFd lock(::open(lockPath->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return SystemError::fromErrno("open", *lockPath);
  const int rc = retryingOnInterrupt([&] { return ::flock(lock.get(), LOCK_EX); });
  if (rc != 0) return SystemError::fromErrno("flock", *lockPath);
  return lock;
}

// Binds `path`, where nobody listens (checked under the lock by the
// caller): whatever is left there is the socket of a service that exited.
Result<UniqueFd> replaceStaleSocket(const std::string& path) {
  // Binding to an existing path fails even when its listener is gone, so the file must be removed
  // first; one already missing is fine.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return SystemError::fromErrno("unlink", path);
  }
  return listenUnixSocket(path);
}

std::optional<long> parseNumber(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  // `strtol` sets errno on overflow but does not clear it, so an older value would look like a
  // failure. "12x" is refused by the end check, while "-1" parses and is left to the caller's
  // range test.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

Result<UniqueFd> connectOrLaunchService(std::string_view name, const ServiceLaunchOptions& launch) {
  auto path = serviceSocketPath(name);
  if (!path) return path.error();
  // Whoever listens must be this user: a socket planted by anyone else (or
  // a link to another user's) is refused before a byte is sent.
  const auto sameUser = [&path](Result<UniqueFd> connected) -> Result<UniqueFd> {
    if (!connected) return connected;
    if (auto checked = requirePeerUid(connected->get(), *path); !checked) return checked.error();
    return connected;
  };
  auto first = connectUnixSocket(*path);
  // An empty `executablePath` means connect only: the error is returned and nothing is started.
  if (first || !nobodyListens(first.error()) || launch.executablePath.empty()) {
    return sameUser(std::move(first));
  }

  auto lock = lockService(name);
  if (!lock) return lock.error();
  // Another client may have started the service while we waited for the lock.
  auto second = connectUnixSocket(*path);
  if (second || !nobodyListens(second.error())) return sameUser(std::move(second));
  auto listening = replaceStaleSocket(*path);
  if (!listening) return listening.error();
  // Connect before the service exists: the connection waits in the backlog,
  // so the new service finds a client at once and cannot go idle first.
  auto connection = connectUnixSocket(*path);
  if (!connection) return connection.error();
  // The lock is still held here, so a client arriving during the launch waits and then connects to
  // the socket bound above.
  if (auto started = startService(name, launch, listening->get()); !started) {
    ::unlink(path->c_str());
    return started.error();
  }
  reportLinkDiagnostic({LinkDiagnostic::Level::info,
                        "Service started",
                        {{"service", std::string(name)}, {"executable", launch.executablePath}}});
  // The connection may still be waiting to be accepted. The client's copy of the listening socket
  // is dropped on return, and the service's descriptor 3 keeps it open.
  return connection;
}

Result<UniqueFd> listenOnServiceSocket(std::string_view name) {
  auto path = serviceSocketPath(name);
  if (!path) return path.error();
  auto lock = lockService(name);
  if (!lock) return lock.error();
  // Only a connection attempt tells a live service from a leftover file, so success here is the
  // failure case: the name is taken.
  auto existing = connectUnixSocket(*path);
  if (existing) return SystemError(EADDRINUSE, "listen", *path);
  if (!nobodyListens(existing.error())) return existing.error();
  return replaceStaleSocket(*path);
}

UniqueFd takeActivatedListenSocket() {
  // Both values are parsed before the variables are removed, since `getenv` points into the
  // environment. Removing them keeps later children from seeing them; as this changes the
  // environment, it belongs before other threads start.
  const auto pid = parseNumber(std::getenv("LISTEN_PID"));
  const auto count = parseNumber(std::getenv("LISTEN_FDS"));
  const bool ours = pid.has_value() && *pid == static_cast<long>(::getpid());
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  // A pid other than this process's means the variables were meant for an ancestor, and descriptor
  // 3 may be something unrelated. With a count above 1, only the first socket is taken.
  if (!ours || !count.has_value() || *count < 1) return UniqueFd();
  if (!isListeningUnixSocket(kActivatedFd)) {
    reportLinkDiagnostic({LinkDiagnostic::Level::error,
                          "Inherited socket is not a listening Unix stream socket",
                          {{"fd", std::to_string(kActivatedFd)}}});
    return UniqueFd();
  }
  ::fcntl(kActivatedFd, F_SETFD, FD_CLOEXEC);
  // The caller now owns descriptor 3, so a second call finds no variables and returns an empty
  // one.
  return UniqueFd(kActivatedFd);
}

}  // namespace nimbrel
