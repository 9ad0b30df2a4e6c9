#pragma once

#include <memory>
#include <string_view>

#include "Logging/LogHandler.h"
#include "Logging/LoggingSystem.h"

namespace nimbrel {

// Factories for `LoggingSystem::setFactory` that send records to the system
// journal. A disabled logger gets the no-op handler from both.

// Each enabled logger writes its console lines and, through an
// `OSLogHandler`, its info, warning and error records to the journal.
std::shared_ptr<const LogHandler> consoleAndJournalFactory(const Logger::Category& category,
                                                           std::string_view file, bool isEnabled);

// `console` with the journal beside it: an enabled logger gets a multiplex of
// `console`'s handler and an `OSLogHandler`; a disabled one what `console`
// gives it. `console` must not be empty.
LoggingSystem::Factory withJournal(LoggingSystem::Factory console);

// Each enabled logger writes to the journal only: for a process whose
// standard output is itself a journal stream, where console lines would land
// in the journal a second time. Debug records are not kept.
std::shared_ptr<const LogHandler> journalFactory(const Logger::Category& category,
                                                 std::string_view file, bool isEnabled);

}  // namespace nimbrel
