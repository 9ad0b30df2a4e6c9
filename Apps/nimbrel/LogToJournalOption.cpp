/*
 * Compares just argv[1] with the option, after making sure it exists, so the option has no effect
 * further along the command line.
 */
#include "LogToJournalOption.h"

#include <string_view>

#include "Logging/JournalLogging.h"
#include "Logging/LoggingSystem.h"

namespace nimbrel::cli {

int applyLogToJournalOption(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != kLogToJournalOption) return 0;
  LoggingSystem::setFactory(&consoleAndJournalFactory);
  return 1;
}

}  // namespace nimbrel::cli
