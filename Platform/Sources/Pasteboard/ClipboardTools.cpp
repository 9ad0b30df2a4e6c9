/*
 * Publishes clipboard content by running a command-line tool, and picks which tool fits the
 * session. Both clipboard classes only build an argument list; `runTool` feeds the bytes to the
 * tool's standard input and turns a bad ending into an error. `systemDesktopClipboard` reads the
 * environment, probes the candidate tool by starting it, and returns the matching clipboard bound
 * to the system runner.
 */
#include "Pasteboard/ClipboardTools.h"

#include <cstdlib>
#include <utility>

#include "Pasteboard/Pasteboard.h"

namespace nimbrel {
namespace {

// Both tools leave a process behind that owns the selection and serves it
// to other programs; its output is discarded so nothing waits on a pipe it
// keeps open.
Result<void> runTool(ProcessRunner& runner, std::string program, std::vector<std::string> arguments,
                     std::string input) {
  ProcessLaunch launch;
  // Copied, not moved, because `program` is used again in the failure message.
  launch.program = program;
  launch.arguments = std::move(arguments);
  launch.input = std::move(input);
  launch.output = OutputMode::discard;
  // Standard error is kept for that message. Where pidfds are available the runner stops reading
  // once the tool itself exits, so the process left behind cannot stall the call by holding this
  // pipe.
  launch.errors = OutputMode::capture;
  auto result = runner.run(launch);
  if (!result) return result.error();
  if (result->succeeded()) return success();
  // Exit status 1 with "no display\n" on standard error gives "xclip failed (exit status 1): no
  // display"; the loop below strips the trailing newlines.
  std::string message = program + " failed (" + result->terminationDescription() + ")";
  if (!result->errors.empty()) message += ": " + result->errors;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  // A tool ended by a signal has no exit status, so its error carries -1.
  return GenericError("Clipboard", result->exitStatus.value_or(-1), message);
}

class XclipClipboard final : public DesktopClipboard {
 public:
  XclipClipboard(ProcessRunner& runner, std::optional<std::string> displayName)
      : runner_(runner), displayName_(std::move(displayName)) {}

  std::string name() const override { return "xclip"; }

  Result<void> publish(const ClipboardContent& content) override {
    std::vector<std::string> arguments;
    // For display ":1" and a PNG the full list is: -display :1 -selection clipboard -t image/png
    // -i. Plain text drops the -t pair.
    if (displayName_) arguments.insert(arguments.end(), {"-display", *displayName_});
    arguments.insert(arguments.end(), {"-selection", "clipboard"});
    if (content.mimeType != kClipboardTextType) {
      arguments.insert(arguments.end(), {"-t", content.mimeType});
    }
    arguments.push_back("-i");
    return runTool(runner_, "xclip", std::move(arguments), content.bytes);
  }

 private:
  ProcessRunner& runner_;
  std::optional<std::string> displayName_;
};

class WlCopyClipboard final : public DesktopClipboard {
 public:
  explicit WlCopyClipboard(ProcessRunner& runner) : runner_(runner) {}

  std::string name() const override { return "wl-copy"; }

  Result<void> publish(const ClipboardContent& content) override {
    return runTool(runner_, "wl-copy", {"--type", content.mimeType}, content.bytes);
  }

 private:
  ProcessRunner& runner_;
};

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value != nullptr && *value != '\0';
}

// Whether `program` can be started at all: asking for its version starts it
// and ends at once.
bool toolRuns(const std::string& program, const std::string& versionOption) {
  ProcessLaunch launch;
  launch.program = program;
  launch.arguments = {versionOption};
  launch.input = "";
  launch.output = OutputMode::discard;
  launch.errors = OutputMode::discard;
  auto result = ProcessRunner::system().run(launch);
  // False both when the program cannot be started and when it starts but ends with a nonzero
  // status or a signal.
  return result && result->succeeded();
}

}  // namespace

std::unique_ptr<DesktopClipboard> makeXclipClipboard(ProcessRunner& runner,
                                                     std::optional<std::string> displayName) {
  return std::make_unique<XclipClipboard>(runner, std::move(displayName));
}

std::unique_ptr<DesktopClipboard> makeWlCopyClipboard(ProcessRunner& runner) {
  return std::make_unique<WlCopyClipboard>(runner);
}

Result<std::unique_ptr<DesktopClipboard>> systemDesktopClipboard() {
  if (isSet("WAYLAND_DISPLAY")) {
    if (toolRuns("wl-copy", "--version")) return makeWlCopyClipboard(ProcessRunner::system());
    // With both variables set, a wl-copy that does not run is no error yet: control falls through
    // and xclip is tried.
    if (!isSet("DISPLAY")) {
      return GenericError("Clipboard", 0, "wl-copy is not installed (package wl-clipboard)");
    }
  }
  if (isSet("DISPLAY")) {
    if (toolRuns("xclip", "-version")) return makeXclipClipboard(ProcessRunner::system());
    return GenericError("Clipboard", 0, "xclip is not installed (package xclip)");
  }
  return GenericError("Clipboard", 0,
                      "No desktop session (neither WAYLAND_DISPLAY nor DISPLAY is set)");
}

}  // namespace nimbrel
