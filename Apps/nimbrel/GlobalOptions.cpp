/*
 * Holds the one process-wide record of the options given before the command. parseGlobalOptions
 * only fills the caller's struct; nothing takes effect until setGlobalOptions copies it in.
 * requestVerboseLogs then edits the stored copy in place, so it has to come after
 * setGlobalOptions, which would overwrite the level.
 */
#include "GlobalOptions.h"

#include <string_view>
#include <utility>

#include "Logging/JournalLogging.h"

namespace nimbrel::cli {
namespace {

// Written in main (and by a command's own -v) before any other thread runs.
GlobalOptions processOptions;

}  // namespace

bool isVerboseOption(std::string_view argument) {
  return argument == "-v" || argument == "--verbose";
}

int parseGlobalOptions(int argc, char** argv, GlobalOptions& options) {
  int used = 0;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == kLogToJournalOption) {
      options.logToJournal = true;
    } else if (isVerboseOption(argument)) {
      options.terminalLogLevel = Logger::Level::debug;
    } else {
      // The first argument that is no global option ends the scan, and what follows belongs to the
      // command: `nimbrel -v run -v` gives 1, leaving the second -v to run.
      break;
    }
    ++used;
  }
  return used;
}

std::optional<Logger::Level> logLevelNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, Logger::Level> names[] = {
      {"debug", Logger::Level::debug},
      {"info", Logger::Level::info},
      {"warning", Logger::Level::warning},
      {"error", Logger::Level::error},
  };
  for (const auto& [text, level] : names) {
    if (name == text) return level;
  }
  return std::nullopt;
}

void setGlobalOptions(const GlobalOptions& options) { processOptions = options; }

const GlobalOptions& globalOptions() { return processOptions; }

void requestVerboseLogs() { processOptions.terminalLogLevel = Logger::Level::debug; }

LoggingSystem::Factory withJournalIfRequested(LoggingSystem::Factory console) {
  return processOptions.logToJournal ? withJournal(std::move(console)) : console;
}

}  // namespace nimbrel::cli
