/*
 * Holds the one replaceable factory that picks a log handler; the getter, the setter and the
 * built-in default meet in a single function-local static.
 */
#include "Logging/LoggingSystem.h"

#include <utility>

#include "Foundation/Precondition.h"
#include "Logging/SimpleLogHandler.h"

namespace nimbrel {
namespace {

// Initialized on first use, so a static initializer elsewhere can call it before this file's own
// globals would be ready.
LoggingSystem::Factory& storedFactory() {
  static LoggingSystem::Factory factory = &LoggingSystem::defaultFactory;
  return factory;
}

}  // namespace

// Returns a reference to the live variable, so a reference kept across `setFactory` sees the new
// factory.
const LoggingSystem::Factory& LoggingSystem::factory() { return storedFactory(); }

void LoggingSystem::setFactory(Factory factory) {
  precondition(static_cast<bool>(factory), "LoggingSystem::setFactory with an empty factory");
  storedFactory() = std::move(factory);
}

std::shared_ptr<const LogHandler> LoggingSystem::defaultFactory(const Logger::Category& category,
                                                                std::string_view /*file*/,
                                                                bool isEnabled) {
  if (!isEnabled) {
    // Built once and shared, so further disabled loggers allocate no handler.
    static const auto noop = std::make_shared<const NoopLogHandler>();
    return noop;
  }
  return std::make_shared<const SimpleLogHandler>(category);
}

}  // namespace nimbrel
