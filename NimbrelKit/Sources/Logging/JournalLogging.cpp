#include "Logging/JournalLogging.h"

#include <vector>

#include "Logging/LoggingSystem.h"
#include "Logging/MultiplexLogHandler.h"
#include "Logging/OSLogHandler.h"
#include "Logging/SimpleLogHandler.h"

namespace nimbrel {

std::shared_ptr<const LogHandler> consoleAndJournalFactory(const Logger::Category& category,
                                                           std::string_view file, bool isEnabled) {
  if (!isEnabled) return LoggingSystem::defaultFactory(category, file, false);
  return std::make_shared<const MultiplexLogHandler>(std::vector<std::shared_ptr<const LogHandler>>{
      std::make_shared<const SimpleLogHandler>(category),
      std::make_shared<const OSLogHandler>(category, file)});
}

std::shared_ptr<const LogHandler> journalFactory(const Logger::Category& category,
                                                 std::string_view file, bool isEnabled) {
  if (!isEnabled) return LoggingSystem::defaultFactory(category, file, false);
  return std::make_shared<const OSLogHandler>(category, file);
}

}  // namespace nimbrel
