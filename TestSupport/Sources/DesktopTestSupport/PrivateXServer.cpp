/*
 * Runs Xvfb as a child process and learns its display number through a pipe. start() spawns the
 * server, reads the number until a newline arrives, and hands the process id to the object, whose
 * destructor ends the process. Failures after the spawn stop the child before returning, since no
 * object owns it yet.
 */
#include "DesktopTestSupport/PrivateXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "FileSystem/UniqueFd.h"
#include "Foundation/SystemError.h"

extern char** environ;

namespace nimbrel::testing {
namespace {

// Blocks until the child has exited, so no zombie remains; a wait interrupted by a signal is
// retried.
void stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<std::unique_ptr<PrivateXServer>> PrivateXServer::start() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return SystemError::fromErrno("pipe2");
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  // The server writes its display number to descriptor 3 once it is ready.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 lacks close-on-exec, so descriptor 3 survives into the server while the
  // original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 3);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> arguments = {"Xvfb",    "-displayfd", "3",          "-nolisten", "tcp",
                                        "-screen", "0",          "640x480x24", "-noreset"};
  std::vector<char*> argv;
  // These pointers refer into `arguments`, which must stay unchanged until the spawn.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawnp returns its error code, so it is put in errno for fromErrno.
    errno = spawned;
    return SystemError::fromErrno("posix_spawnp", "Xvfb (package xvfb)");
  }
  // With the parent's write end still open, read would never report end of file if the server
  // died.
  writeEnd.reset();

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The number may come in pieces; "99\n" ends the loop and becomes ":99".
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{readEnd.get(), POLLIN, 0};
    // The time left is recomputed on each pass, so partial reads share one deadline.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      stop(pid);
      return GenericError("Xvfb", 0, "Xvfb did not report a display within 10 s");
    }
    char buffer[32];
    const ssize_t got = read(readEnd.get(), buffer, sizeof buffer);
    if (got <= 0) {
      stop(pid);
      return GenericError("Xvfb", 0, "Xvfb exited before reporting a display");
    }
    number.append(buffer, static_cast<std::size_t>(got));
  }
  number.pop_back();
  return std::unique_ptr<PrivateXServer>(new PrivateXServer(pid, ":" + number));
}

PrivateXServer::~PrivateXServer() { stop(pid_); }

}  // namespace nimbrel::testing
