#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

// Where a child's standard output or standard error goes.
enum class OutputMode {
  inherit,  // this process's stream, unchanged
  capture,  // a pipe read while the child runs; the bytes come back in the result
  discard,  // /dev/null
};

// What to run and how: a plain value, copied freely. No shell is involved:
// `program` is executed directly with `arguments` as its argv[1...].
struct ProcessLaunch {
  // The program to execute. A path with a slash is used as it is (relative
  // ones from the working directory); a bare name is looked up on the
  // search path ($PATH of this process).
  std::string program;
  // argv[1...]; argv[0] is `program`.
  std::vector<std::string> arguments;
  // Bytes written to the child's standard input, which is then closed; absent:
  // the child shares this process's standard input. An empty string gives the
  // child an immediate end of file.
  std::optional<std::string> input;
  OutputMode output = OutputMode::capture;
  OutputMode errors = OutputMode::capture;
  // The whole environment as "NAME=value" entries; absent: this process's.
  std::optional<std::vector<std::string>> environment;
  // The child's working directory; absent: this process's.
  std::optional<std::filesystem::path> workingDirectory;
};

// How a child ended and what it wrote to the captured streams. Exactly one
// of `exitStatus` and `signal` is set.
struct ProcessResult {
  std::optional<int> exitStatus;  // the status passed to exit(), 0-255
  std::optional<int> signal;      // the signal that ended the child
  std::string output;             // standard output, when captured
  std::string errors;             // standard error, when captured

  // Exited with status 0: a child ended by a signal never succeeded.
  bool succeeded() const { return exitStatus == 0; }
  // "exit status N" or "signal N (NAME)", for messages.
  std::string terminationDescription() const;
};

}  // namespace nimbrel
