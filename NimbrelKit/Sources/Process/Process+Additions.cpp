#include <filesystem>
#include <system_error>

#include "Bundle/Bundle.h"
#include "Errors/NimbrelError.h"
#include "FileSystem/Directories.h"
#include "Foundation/SystemError.h"
#include "Foundation/UTF8.h"
#include "Foundation/Value.h"
#include "Process/Process+Additions.h"

namespace nimbrel::NSTask {
namespace {

constexpr const char* kSyncRunFunction = "syncRun(_:withArguments:ignoreOutput:ignoreErrors:)";
constexpr const char* kOriginAttribute = "user.xdg.origin.url";
// Paths per setfattr run, far below the system's limit on argument bytes.
constexpr std::size_t kPathsPerRun = 256;

// The argument as one shell word: single quotes keep everything literal but
// a single quote, which is closed, escaped and reopened.
std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

Result<void> runTool(const std::string& path, const std::vector<std::string>& arguments,
                     ProcessRunner& runner) {
  // Both ignore flags are set, so the returned buffer has neither stream and can be dropped.
  auto ran = syncRun(path, arguments, true, true, runner);
  if (!ran) return ran.error();
  return success();
}

}  // namespace

std::string argumentListDescription(const std::vector<std::string>& arguments) {
  return Value(Value::Array(arguments.begin(), arguments.end())).description();
}

Result<Buffer> syncRun(const std::string& path, const std::vector<std::string>& arguments,
                       bool ignoreOutput, bool ignoreErrors, ProcessRunner& runner) {
  ProcessLaunch launch;
  launch.program = path;
  launch.arguments = arguments;
  launch.output = ignoreOutput ? OutputMode::inherit : OutputMode::capture;
  launch.errors = ignoreErrors ? OutputMode::inherit : OutputMode::capture;
  auto ran = runner.run(launch);
  if (!ran) return ran.error();

  Buffer buffer;
  // Filled before the outcome is examined, because a failure message quotes the same text. A field
  // left unset means not captured, which the message code below tells apart from captured but
  // empty.
  if (!ignoreOutput) buffer.output = repairingUTF8(ran->output);
  if (!ignoreErrors) buffer.errors = repairingUTF8(ran->errors);
  if (ran->succeeded()) return buffer;

  std::string message = "Process terminated with ";
  // The signal is tested first, since a child ended by one has no exit status. With no known name,
  // signal 9 reads "signal: (9)".
  if (ran->signal) {
    const auto name = signalName(*ran->signal);
    message += "signal: " + (name ? *name + " " : std::string()) + "(" +
               std::to_string(*ran->signal) + ")";
  } else {
    message += "status: " + std::to_string(ran->exitStatus.value_or(-1));
  }
  message += ", path: " + path;
  message += ", arguments: " + argumentListDescription(arguments);
  if (buffer.output) message += ", output: " + *buffer.output;
  if (buffer.errors) message += ", errors: " + *buffer.errors;
  return NimbrelError(std::move(message), CallSite{__FILE__, kSyncRunFunction, __LINE__});
}

Result<void> syncUnzip(const URL& archive, const URL& destination, ProcessRunner& runner) {
  return runTool("/usr/bin/unzip", {archive.path(), "-d", destination.path()}, runner);
}

Result<void> syncXattr(const URL& item, ProcessRunner& runner) {
  // setfattr fails for an item without the attribute, so only items that
  // have it are handed to it; it has no recursion of its own either.
  const std::filesystem::path root = item.path();
  std::vector<std::string> marked;
  // Collects the paths that carry the attribute. A failed lookup ends the whole operation before
  // any tool has run, because clearing starts only after the walk.
  auto consider = [&](const std::filesystem::path& path) -> Result<void> {
    auto has = hasExtendedAttribute(path, kOriginAttribute);
    if (!has) return has.error();
    if (*has) marked.push_back(path.string());
    return success();
  };
  if (auto checked = consider(root); !checked) return checked.error();
  std::error_code error;
  // `symlink_status` looks at the link itself, so a root that is a symbolic link to a directory is
  // not walked.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(root, error))) {
    std::filesystem::recursive_directory_iterator walk(root, error);
    // A failed increment also turns the iterator into the end iterator, so the check after the
    // loop is what separates an error from a finished walk.
    for (; !error && walk != std::filesystem::recursive_directory_iterator();
         walk.increment(error)) {
      // The iterator does not descend into linked directories by default but still yields the
      // links themselves, which are passed over here.
      if (walk->is_symlink(error)) continue;
      if (auto checked = consider(walk->path()); !checked) return checked.error();
    }
    if (error) return SystemError(error.value(), "list", root.string());
  }
  // With 600 marked paths this makes three runs, of 256, 256 and 88; with none it makes no run. A
  // failing run stops the loop, and what earlier runs cleared stays cleared.
  for (std::size_t start = 0; start < marked.size(); start += kPathsPerRun) {
    std::vector<std::string> arguments = {"-x", kOriginAttribute};
    const std::size_t end = std::min(marked.size(), start + kPathsPerRun);
    arguments.insert(arguments.end(), marked.begin() + static_cast<std::ptrdiff_t>(start),
                     marked.begin() + static_cast<std::ptrdiff_t>(end));
    if (auto cleared = runTool("/usr/bin/setfattr", arguments, runner); !cleared) return cleared;
  }
  return success();
}

Result<void> syncMountDMG(const URL& /*image*/, const URL& /*mountPoint*/,
                          ProcessRunner& /*runner*/) {
  return NimbrelError("Mounting disk images is not supported on this platform");
}

Result<void> syncUnmountDMG(const URL& /*mountPoint*/, ProcessRunner& /*runner*/) {
  return NimbrelError("Unmounting disk images is not supported on this platform");
}

std::string relaunchCommand(const std::string& executable,
                            const std::vector<std::string>& arguments, int processIdentifier) {
  // Appended, not `"..." + string`: GCC 12 at -O3 warns falsely (-Wrestrict)
  // on a literal added to a temporary string.
  std::string command = "while /bin/kill -0 ";
  command += std::to_string(processIdentifier);
  command += " >/dev/null 2>&1; do /bin/sleep 0.1; done; ";
  command += shellQuoted(executable);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += shellQuoted(argument);
  }
  return command;
}

Result<void> syncRestart(const URL& target, const std::vector<std::string>& launchArguments,
                         int processIdentifier, ProcessRunner& runner) {
  const std::filesystem::path path = target.path();
  std::optional<std::filesystem::path> executable;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    if (auto bundle = Bundle::atPath(path)) executable = bundle->executablePath();
  } else if (std::filesystem::is_regular_file(path, error)) {
    executable = path;
  }
  if (!executable) return NimbrelError("Cannot find the executable of " + path.string());
  std::string script = "(";
  script += relaunchCommand(executable->string(), launchArguments, processIdentifier);
  script += ") &";
  return runTool("/bin/sh", {"-c", script}, runner);
}

}  // namespace nimbrel::NSTask

namespace nimbrel {

int executeShellCommand(const std::vector<std::string>& arguments, ProcessRunner& runner) {
  ProcessLaunch launch;
  launch.program = "/usr/bin/env";
  launch.arguments = arguments;
  launch.output = OutputMode::inherit;
  launch.errors = OutputMode::inherit;
  auto ran = runner.run(launch);
  // A child killed by signal 9 gives 137. A result with neither a signal nor a status gives 127,
  // the same as a failed launch.
  if (!ran) return 127;
  if (ran->signal) return 128 + *ran->signal;
  return ran->exitStatus.value_or(127);
}

}  // namespace nimbrel
