#pragma once

#include <filesystem>

#include "Foundation/Result.h"
#include "Process/ProcessLaunch.h"

namespace nimbrel {

// Runs a child process to its end. The seam for code that starts programs:
// tests hand such code a runner that stands in fake programs or records
// launches instead of the system one.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Starts `launch`, feeds its input, drains the captured streams while the
  // child runs (a child that fills a pipe never deadlocks), and returns once
  // the child has exited. Blocks the calling thread; safe from any thread.
  // A child that ran, whatever its status or signal, is a success here: the
  // caller judges the status. Fails with SystemError("posix_spawn",
  // <program>) when the program cannot be started (ENOENT for a missing
  // one, EACCES when not executable) and with the failing call's
  // SystemError if the pipes cannot be made or read.
  virtual Result<ProcessResult> run(const ProcessLaunch& launch) = 0;

  // The runner that spawns real programs; lives for the process.
  static ProcessRunner& system();
};

// Spawns children with posix_spawn. Stateless apart from `programRoot`, so
// one instance may be shared by threads.
class SpawningProcessRunner : public ProcessRunner {
 public:
  // With an empty `programRoot` programs are run as named. Otherwise an
  // absolute program path P is run as "<programRoot>/P" (and only there),
  // so tests can put stub programs in a directory of their own in place of
  // system tools; bare names and relative paths are unaffected.
  explicit SpawningProcessRunner(std::filesystem::path programRoot = {});

  Result<ProcessResult> run(const ProcessLaunch& launch) override;

  // The path `program` is executed from.
  std::string resolve(const std::string& program) const;

 private:
  std::filesystem::path programRoot_;
};

}  // namespace nimbrel
