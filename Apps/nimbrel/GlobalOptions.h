#pragma once

#include "Logging/LoggingSystem.h"

namespace nimbrel::cli {

// The global option "--log-to-journal", given before the command: the
// command's loggers then write each record both to the console and, as a
// structured record, to the system journal (read it back with
// `journalctl --user SUBSYSTEM=<prefix>.<package>`, or `journalctl -t nimbrel`).
inline constexpr const char* kLogToJournalOption = "--log-to-journal";

// When argv[1] is the option, installs the console-and-journal logging
// factory and returns 1 (the number of arguments used); otherwise returns 0
// and changes nothing. Call first thing in main, before any logger is made.
int applyLogToJournalOption(int argc, char** argv);

// `console` with the journal beside it when the option was given, else
// `console` itself. For commands that install a console factory of their own.
LoggingSystem::Factory withJournalIfRequested(LoggingSystem::Factory console);

// Whether the option was given (after `applyLogToJournalOption`).
bool logToJournalRequested();

}  // namespace nimbrel::cli
