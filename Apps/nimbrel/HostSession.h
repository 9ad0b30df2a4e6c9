#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HostApp/ExtensionHostConnection.h"

namespace nimbrel::cli {

// Start-up shared by the subcommands that talk to the extension host
// (connecting is in HostApp/ExtensionHostConnection.h).

// Blocks SIGINT, SIGTERM and SIGHUP in this thread (so in every thread made
// after it) and starts a thread that turns each into `onSignal` on the main
// queue. Call before any other thread starts.
void handleTerminationSignals(std::function<void()> onSignal);

// Where to look when the extension host cannot be reached or fails: "see
// the extension host's log, <state directory>/extension-host.log, or run
// again with -v".
std::string serviceLogHint();
// "the extension host stopped; " and `serviceLogHint()`: the sequel of a
// link lost mid-run.
std::string serviceStoppedHint();

// How a command that serves the main queue ends: the first `finish` sets
// the exit status and the failure to print, and stops the main queue; later
// ones do nothing. Main queue only.
struct CommandOutcome {
  std::optional<int> status;
  std::string failure;

  void finish(int exitStatus, std::string message = {});
};

// Prints "nimbrel <command>: <message>" on standard error: one line, which
// the caller makes say what failed and what to do about it.
void printFailure(const std::string& command, const std::string& message);

}  // namespace nimbrel::cli
