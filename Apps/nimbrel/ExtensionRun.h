#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/ListModel.h"
#include "Foundation/Result.h"
#include "ScriptInput.h"

namespace nimbrel::cli {

// What a run's target names, found in this order when names come first
// (`nimbrel rofi`, `nimbrel pick`), or after an existing path when paths come
// first (`nimbrel run`, as before there were installed extensions):
// - an installed extension of that name (see InstalledExtensions);
// - an example package of that name;
// - a package directory or package JSON file.
// An installed extension hides an example of the same name.
struct RunTarget {
  enum class Kind { path, installed, example };
  Kind kind = Kind::path;
  // The example's name, or the package's path (for an installed extension,
  // its directory in the store).
  std::string location;
  // The directory the package's own files are opened from, when it has one.
  std::optional<std::string> packageDirectory;
};

// Where names are looked up, relative to existing paths.
enum class TargetOrder { pathsFirst, namesFirst };

// The package `target` names, or a failure saying what to give instead
// (an installed extension that cannot be used says why). A name is a
// target without "/"; with names first, a path must contain one ("./x").
Result<RunTarget> resolveRunTarget(const std::string& target, TargetOrder order);

// Steers a run that the caller drives past its first list: handed to
// `RunRequest::onSettled` on the main queue, and used there or later from
// blocks on the main queue (after the run has ended its calls do nothing).
class RunControl {
 public:
  virtual ~RunControl() = default;
  // The list shown last with its items in the order shown (the host's
  // filter applied); an empty list when there is none.
  virtual List shownList() const = 0;
  // Plays `input` against the shown list and waits for the extension to be
  // done with it, as a scripted input of `nimbrel run --json`; then the run
  // settles again. Restarts the time-out.
  virtual void play(ScriptInput input) = 0;
  // Stops the time-out and the end of the run while the caller waits for
  // something else (a person at a picker); `play` or `finish` goes on.
  virtual void hold() = 0;
  // Ends the run with `status`, printing `message` as its failure if any.
  virtual void finish(int status, std::string message = {}) = 0;
};

// One run of an extension package in the extension host, as `nimbrel run`
// makes it (the same link, isolation and limits for every command).
struct RunRequest {
  // The command's name in failure lines ("nimbrel <command>: ...").
  std::string command = "run";
  std::string target;
  TargetOrder order = TargetOrder::pathsFirst;
  // Prints lists as JSON lines even on a terminal.
  bool json = false;
  // Without a terminal, or with `json`, whether each list is printed as a
  // JSON line on standard output.
  bool printLists = true;
  std::vector<ScriptInput> inputs;
  std::optional<std::string> query;
  std::chrono::milliseconds idle{0};
  std::chrono::milliseconds timeout{30'000};
  // Headless runs only: called on the main queue each time the extension is
  // done with everything it was given (the inputs played, nothing left to
  // run); without it such a moment ends the run with status 0.
  // The control lives as long as a copy of the pointer is kept.
  std::function<void(const std::shared_ptr<RunControl>& control)> onSettled;
};

// Runs `request` until the user, the extension or `onSettled` is done, and
// returns the exit status (see `runRunCommand`). On a terminal (standard
// input and output both, no `json`, no `onSettled`) lists show in the
// interactive view; otherwise the run is headless.
int runExtension(const RunRequest& request);

}  // namespace nimbrel::cli
