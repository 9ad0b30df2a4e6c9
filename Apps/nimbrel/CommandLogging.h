#pragma once

#include <string>

namespace nimbrel::cli {

// Where the records of a nimbrel command go. Standard output belongs to the
// command's results and standard error to what the user must see (its
// failures, an extension's console output), so by default the command's own
// log records and the link's diagnostics are appended to its log file. With
// "-v"/"--verbose" or NIMBREL_LOG_LEVEL (see GlobalOptions.h) they go to
// standard error instead, from that level up; "--log-to-journal" adds the
// journal to either.

// "<state directory>/nimbrel.log" ($XDG_STATE_HOME/nimbrel, else
// ~/.local/state/nimbrel); "/dev/null" when that directory cannot be made.
std::string commandLogFilePath();

// Installs the routing above for every logger made afterwards and for the
// link's diagnostics. `screenInUse` (an interactive view owns the terminal)
// keeps records in the log file even when standard error was asked for. The
// log file is opened when the first record or logger needs it, so a command
// that logs nothing makes no file. Call in main before any logger is made
// and before other threads run; a command may call it again, before it
// makes its first logger, to change its mind.
void routeCommandLogs(bool screenInUse = false);

}  // namespace nimbrel::cli
