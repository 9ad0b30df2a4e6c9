#include "LogToJournalOption.h"

#include <string_view>
#include <utility>

#include "Logging/JournalLogging.h"
#include "Logging/LoggingSystem.h"

namespace nimbrel::cli {
namespace {

// Set once in main before any other thread runs, read afterwards.
bool logToJournal = false;

}  // namespace

int applyLogToJournalOption(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != kLogToJournalOption) return 0;
  logToJournal = true;
  LoggingSystem::setFactory(&consoleAndJournalFactory);
  return 1;
}

LoggingSystem::Factory withJournalIfRequested(LoggingSystem::Factory console) {
  return logToJournal ? withJournal(std::move(console)) : console;
}

bool logToJournalRequested() { return logToJournal; }

}  // namespace nimbrel::cli
