#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Bundle/ProcessInfo.h"
#include "Foundation/Result.h"
#include "Process/ProcessRunner.h"
#include "URL/URL.h"

// Synchronous runs of system tools: archives, the download-origin mark, and
// relaunching the application. Every operation blocks the calling thread
// until its child has exited, keeps no state and is safe from any thread.
// Each takes the `ProcessRunner` that starts children (tests hand in one
// that runs stub programs); nothing is logged here.
namespace nimbrel::NSTask {

// What a run captured: each stream decoded as UTF-8 (ill-formed bytes
// replaced by U+FFFD); absent for a stream that was not captured, empty for
// one captured empty.
struct Buffer {
  std::optional<std::string> output;
  std::optional<std::string> errors;
};

// Runs the program at `path` with `arguments` (no shell). A stream whose
// ignore flag is set is not captured: the child writes to this process's
// own. Fails with the runner's error when the program cannot be started
// (SystemError "posix_spawn", ENOENT for a missing program), and with a
// NimbrelError whose message is "Process terminated with status: <n>,
// path: <path>, arguments: [\"a\", \"b\"]" followed by ", output: <text>"
// and ", errors: <text>" for the captured streams when the child exits with
// a non-zero status. A child ended by a signal fails the same way, with
// "signal: <NAME> (<n>)" in place of "status: <n>": it never exited, so it
// has no status to read as success.
Result<Buffer> syncRun(const std::string& path, const std::vector<std::string>& arguments,
                       bool ignoreOutput, bool ignoreErrors,
                       ProcessRunner& runner = ProcessRunner::system());

// The text `syncRun` gives `arguments` in its failure message: each
// argument double-quoted (quote, backslash and control characters escaped),
// separated by ", " and bracketed.
std::string argumentListDescription(const std::vector<std::string>& arguments);

// Unpacks the zip archive at `archive` into the directory `destination`
// with "/usr/bin/unzip <archive> -d <destination>". Success or `syncRun`'s
// error; what the tool prints goes to this process's streams.
Result<void> syncUnzip(const URL& archive, const URL& destination,
                       ProcessRunner& runner = ProcessRunner::system());

// Clears the mark browsers leave on downloaded files (the extended
// attribute "user.xdg.origin.url") from `item` and, for a directory, from
// everything inside it (symbolic links are not followed), with
// "/usr/bin/setfattr -x user.xdg.origin.url <paths...>". An item that has no
// such mark is not a failure; any other failure of the tool is reported as
// by `syncRun`, with its standard error in the message.
Result<void> syncXattr(const URL& item, ProcessRunner& runner = ProcessRunner::system());

// Disk images are not a thing of this platform: both fail at once with the
// NimbrelError "Mounting disk images is not supported on this platform"
// (or "Unmounting ..."), and no program is run.
Result<void> syncMountDMG(const URL& image, const URL& mountPoint,
                          ProcessRunner& runner = ProcessRunner::system());
Result<void> syncUnmountDMG(const URL& mountPoint, ProcessRunner& runner = ProcessRunner::system());

// The shell command line that waits for process `processIdentifier` to be
// gone (probing it with /bin/kill -0 every 0.1 s) and then runs
// `executable` with `arguments`. The executable and every argument are
// single-quoted for the shell, so each reaches the program as one word
// whatever it holds (spaces, quotes, "$(...)", backslashes, line ends).
std::string relaunchCommand(const std::string& executable,
                            const std::vector<std::string>& arguments, int processIdentifier);

// Arranges for the application at `target` to start again with
// `launchArguments` once the current process has exited: runs "/bin/sh -c"
// with "(<relaunchCommand>) &", which returns at once and leaves the waiting
// subshell behind. The caller is expected to end the process afterwards.
// `target` is a bundle directory (its executable is started) or an
// executable file. Fails with a NimbrelError "Cannot find the executable of
// <path>" when `target` has neither, else as `syncRun`.
Result<void> syncRestart(const URL& target, const std::vector<std::string>& launchArguments,
                         int processIdentifier = ProcessInfo::processIdentifier(),
                         ProcessRunner& runner = ProcessRunner::system());

}  // namespace nimbrel::NSTask

namespace nimbrel {

// Runs "/usr/bin/env" with `arguments` (so the first names a program found
// on the search path), the child sharing this process's standard streams,
// and returns its exit status. Reports no error of its own: a child ended by
// a signal answers 128 plus the signal number, as shells do, and a launch
// that fails answers 127 (the status of a program that cannot be found).
int executeShellCommand(const std::vector<std::string>& arguments,
                        ProcessRunner& runner = ProcessRunner::system());

}  // namespace nimbrel
