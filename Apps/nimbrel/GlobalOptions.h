#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Logging/Logger.h"
#include "Logging/LoggingSystem.h"

namespace nimbrel::cli {

// The options of the whole program, given before the command, and the
// NIMBREL_LOG_LEVEL setting. Set once in main before any other thread runs
// (and before any logger is made), read afterwards.
struct GlobalOptions {
  // "--log-to-journal": the command's records also go, as structured
  // records, to the system journal (read them back with
  // `journalctl --user SUBSYSTEM=<prefix>.<package>`, or `journalctl -t nimbrel`).
  bool logToJournal = false;
  // "-v"/"--verbose" (debug) or NIMBREL_LOG_LEVEL: the least level of the
  // records shown on standard error. Absent: they go to the log file only.
  std::optional<Logger::Level> terminalLogLevel;
};

inline constexpr std::string_view kLogToJournalOption = "--log-to-journal";
inline constexpr const char* kLogLevelVariable = "NIMBREL_LOG_LEVEL";

// Whether `argument` is "-v" or "--verbose".
bool isVerboseOption(std::string_view argument);

// Reads the global options at the start of `argv` (after the program name),
// in any order, into `options`, and returns how many arguments they took.
int parseGlobalOptions(int argc, char** argv, GlobalOptions& options);

// The level a NIMBREL_LOG_LEVEL value names ("debug", "info", "warning" or
// "error"); nothing for any other text.
std::optional<Logger::Level> logLevelNamed(std::string_view name);

// Installs `options` for the process; call once in main.
void setGlobalOptions(const GlobalOptions& options);
const GlobalOptions& globalOptions();

// A command's own "-v"/"--verbose": shows every record on standard error.
// Call while parsing, before any logger is made or thread started.
void requestVerboseLogs();

// `console` with the journal beside it when "--log-to-journal" was given,
// else `console` itself.
LoggingSystem::Factory withJournalIfRequested(LoggingSystem::Factory console);

}  // namespace nimbrel::cli
