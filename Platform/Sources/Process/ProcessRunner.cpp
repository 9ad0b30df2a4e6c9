#include "Process/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "FileSystem/SystemCalls.h"
#include "FileSystem/UniqueFd.h"
#include "Foundation/SystemError.h"

extern char** environ;

namespace nimbrel {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return SystemError::fromErrno("pipe2");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Result<void> setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return SystemError::fromErrno("fcntl");
  }
  return success();
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Blocks SIGPIPE on this thread while input is written, so a child that
// exits without reading its input gives EPIPE instead of ending this
// process; a SIGPIPE raised by our own write is taken back before the
// mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  ~SigpipeGuard() {
    if (raised_ && !wasPending_) {
      const timespec now{};
      retryingOnInterrupt([&] { return ::sigtimedwait(&pipeOnly_, nullptr, &now); });
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  void noteBrokenPipe() { raised_ = true; }

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool raised_ = false;
};

Result<void> addOutput(SpawnSetup& setup, OutputMode mode, int target, std::optional<Pipe>& pipe) {
  switch (mode) {
    case OutputMode::inherit:
      return success();
    case OutputMode::discard:
      if (int e = ::posix_spawn_file_actions_addopen(setup.actions(), target, "/dev/null", O_WRONLY,
                                                     0)) {
        return SystemError(e, "posix_spawn_file_actions_addopen", "/dev/null");
      }
      return success();
    case OutputMode::capture: {
      auto made = makePipe();
      if (!made) return made.error();
      pipe = std::move(*made);
      if (int e = ::posix_spawn_file_actions_adddup2(setup.actions(), pipe->write.get(), target)) {
        return SystemError(e, "posix_spawn_file_actions_adddup2");
      }
      return success();
    }
  }
  return success();
}

// Reads what `fd` has now into `sink`: false once the writer has closed
// its end (or the read failed, in `failure`).
bool drainAvailable(int fd, std::string& sink, std::optional<Error>& failure) {
  std::array<char, 65536> buffer;
  for (;;) {
    auto count = readSome(fd, buffer.data(), buffer.size());
    if (!count) {
      const auto* error = count.error().as<SystemError>();
      if (error != nullptr && error->errnoValue() == EAGAIN) return true;
      failure = count.error();
      return false;
    }
    if (*count == 0) return false;
    sink.append(buffer.data(), *count);
  }
}

Result<int> waitForExit(pid_t pid) {
  int status = 0;
  if (retryingOnInterrupt([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    return SystemError::fromErrno("waitpid", std::to_string(pid));
  }
  return status;
}

}  // namespace

ProcessRunner& ProcessRunner::system() {
  static SpawningProcessRunner* runner = new SpawningProcessRunner();
  return *runner;
}

SpawningProcessRunner::SpawningProcessRunner(std::filesystem::path programRoot)
    : programRoot_(std::move(programRoot)) {}

std::string SpawningProcessRunner::resolve(const std::string& program) const {
  if (programRoot_.empty() || program.empty() || program.front() != '/') return program;
  return (programRoot_ / std::string_view(program).substr(1)).string();
}

Result<ProcessResult> SpawningProcessRunner::run(const ProcessLaunch& launch) {
  const std::string path = resolve(launch.program);
  SpawnSetup setup;

  std::optional<Pipe> input;
  if (launch.input) {
    auto made = makePipe();
    if (!made) return made.error();
    input = std::move(*made);
    if (int e =
            ::posix_spawn_file_actions_adddup2(setup.actions(), input->read.get(), STDIN_FILENO)) {
      return SystemError(e, "posix_spawn_file_actions_adddup2");
    }
  }
  std::optional<Pipe> output;
  std::optional<Pipe> errors;
  if (auto added = addOutput(setup, launch.output, STDOUT_FILENO, output); !added) {
    return added.error();
  }
  if (auto added = addOutput(setup, launch.errors, STDERR_FILENO, errors); !added) {
    return added.error();
  }
  // Descriptors this process opened without close-on-exec (its own or a
  // library's) stay out of the child.
  if (int e = ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1)) {
    return SystemError(e, "posix_spawn_file_actions_addclosefrom_np");
  }
  if (launch.workingDirectory) {
    if (int e = ::posix_spawn_file_actions_addchdir_np(setup.actions(),
                                                       launch.workingDirectory->c_str())) {
      return SystemError(e, "posix_spawn_file_actions_addchdir_np",
                         launch.workingDirectory->string());
    }
  }
  // The child starts with every signal at its default and none blocked,
  // whatever this process ignores or masks (SIGPIPE, worker-thread masks).
  sigset_t noSignals;
  sigset_t allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  ::posix_spawnattr_setsigmask(setup.attributes(), &noSignals);
  ::posix_spawnattr_setsigdefault(setup.attributes(), &allSignals);
  ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(launch.arguments.size() + 2);
  argv.push_back(const_cast<char*>(launch.program.c_str()));
  for (const std::string& argument : launch.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (launch.environment) {
    envp.reserve(launch.environment->size() + 1);
    for (const std::string& entry : *launch.environment) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
  }
  char* const* environment = launch.environment ? envp.data() : environ;

  pid_t pid = -1;
  const bool searchPath = path.find('/') == std::string::npos;
  const int spawnError = searchPath ? ::posix_spawnp(&pid, path.c_str(), setup.actions(),
                                                     setup.attributes(), argv.data(), environment)
                                    : ::posix_spawn(&pid, path.c_str(), setup.actions(),
                                                    setup.attributes(), argv.data(), environment);
  if (spawnError != 0) return SystemError(spawnError, "posix_spawn", path);

  // The child holds its ends now; ours must go so end of file can arrive.
  if (input) input->read.reset();
  if (output) output->write.reset();
  if (errors) errors->write.reset();

  ProcessResult result;
  std::optional<Error> failure;
  std::optional<SigpipeGuard> sigpipe;
  std::string_view pendingInput;
  if (input) {
    pendingInput = *launch.input;
    sigpipe.emplace();
    if (pendingInput.empty()) input->write.reset();
  }
  for (const UniqueFd* fd : {input ? &input->write : nullptr, output ? &output->read : nullptr,
                             errors ? &errors->read : nullptr}) {
    if (fd != nullptr && fd->valid() && !failure) {
      if (auto set = setNonBlocking(fd->get()); !set) failure = set.error();
    }
  }

  // The pidfd tells when the child itself has exited, so a grandchild that
  // keeps a captured pipe open (a program that forks into the background)
  // cannot hold the caller: what the child wrote is in the pipe by then.
  // Without pidfds (old kernels) the streams' end of file is awaited. Called
  // through syscall(2): the C library's header lacks C linkage for C++.
  UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  while (!failure) {
    const bool writing = input && input->write.valid();
    const bool readingOutput = output && output->read.valid();
    const bool readingErrors = errors && errors->read.valid();
    if (!writing && !readingOutput && !readingErrors) break;

    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    auto watch = [&](int fd, short events) -> pollfd* {
      fds[count] = pollfd{fd, events, 0};
      return &fds[count++];
    };
    pollfd* inputPoll = writing ? watch(input->write.get(), POLLOUT) : nullptr;
    pollfd* outputPoll = readingOutput ? watch(output->read.get(), POLLIN) : nullptr;
    pollfd* errorsPoll = readingErrors ? watch(errors->read.get(), POLLIN) : nullptr;
    pollfd* exitPoll = exited.valid() ? watch(exited.get(), POLLIN) : nullptr;

    if (retryingOnInterrupt([&] { return ::poll(fds.data(), count, -1); }) < 0) {
      failure = SystemError::fromErrno("poll");
      break;
    }
    if (inputPoll != nullptr && inputPoll->revents != 0) {
      const ssize_t written = retryingOnInterrupt(
          [&] { return ::write(input->write.get(), pendingInput.data(), pendingInput.size()); });
      if (written >= 0) {
        pendingInput.remove_prefix(static_cast<std::size_t>(written));
        if (pendingInput.empty()) input->write.reset();
      } else if (errno == EPIPE) {
        // The child closed its input: what it did not read it did not want.
        sigpipe->noteBrokenPipe();
        input->write.reset();
      } else if (errno != EAGAIN) {
        failure = SystemError::fromErrno("write", "child's standard input");
      }
    }
    auto readInto = [&](pollfd* polled, Pipe& pipe, std::string& sink) {
      if (polled == nullptr || polled->revents == 0 || failure) return;
      if (!drainAvailable(pipe.read.get(), sink, failure)) pipe.read.reset();
    };
    readInto(outputPoll, *output, result.output);
    readInto(errorsPoll, *errors, result.errors);
    if (exitPoll != nullptr && exitPoll->revents != 0 && !failure) {
      if (output && output->read.valid())
        drainAvailable(output->read.get(), result.output, failure);
      if (errors && errors->read.valid())
        drainAvailable(errors->read.get(), result.errors, failure);
      break;
    }
  }

  if (failure) {
    // Nothing more can be read or written: the child must not outlive the
    // call unreaped.
    ::kill(pid, SIGKILL);
    (void)waitForExit(pid);
    return *failure;
  }
  auto status = waitForExit(pid);
  if (!status) return status.error();
  if (WIFSIGNALED(*status)) {
    result.signal = WTERMSIG(*status);
  } else {
    result.exitStatus = WEXITSTATUS(*status);
  }
  return result;
}

}  // namespace nimbrel
