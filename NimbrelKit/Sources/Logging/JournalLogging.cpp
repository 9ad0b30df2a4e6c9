/*
 * Builds the log handlers that send records to the journal, alone or beside a console handler.
 * `withJournal` wraps a console factory in a new one, and `consoleAndJournalFactory` is that
 * wrapper around the default factory. A journal handler is created only for an enabled logger.
 */
#include "Logging/JournalLogging.h"

#include <utility>
#include <vector>

#include "Foundation/Precondition.h"
#include "Logging/LoggingSystem.h"
#include "Logging/MultiplexLogHandler.h"
#include "Logging/OSLogHandler.h"

namespace nimbrel {

std::shared_ptr<const LogHandler> consoleAndJournalFactory(const Logger::Category& category,
                                                           std::string_view file, bool isEnabled) {
  // Wrapped once on the first call and then reused for every logger.
  static const LoggingSystem::Factory factory = withJournal(&LoggingSystem::defaultFactory);
  return factory(category, file, isEnabled);
}

LoggingSystem::Factory withJournal(LoggingSystem::Factory console) {
  // Checked while wrapping, so the mistake shows here and not when the first logger is made.
  precondition(static_cast<bool>(console), "withJournal given an empty factory");
  return [console = std::move(console)](const Logger::Category& category, std::string_view file,
                                        bool isEnabled) -> std::shared_ptr<const LogHandler> {
    // The console factory is called for disabled loggers too, since it decides what they get.
    std::shared_ptr<const LogHandler> consoleHandler = console(category, file, isEnabled);
    if (!isEnabled) return consoleHandler;
    return std::make_shared<const MultiplexLogHandler>(
        std::vector<std::shared_ptr<const LogHandler>>{
            std::move(consoleHandler), std::make_shared<const OSLogHandler>(category, file)});
  };
}

std::shared_ptr<const LogHandler> journalFactory(const Logger::Category& category,
                                                 std::string_view file, bool isEnabled) {
  if (!isEnabled) return LoggingSystem::defaultFactory(category, file, false);
  return std::make_shared<const OSLogHandler>(category, file);
}

}  // namespace nimbrel
