#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "Logging/LogHandler.h"

namespace nimbrel {

// The process-wide choice of handler for new loggers.
class LoggingSystem {
 public:
  // Makes the handler of a new logger from its category, its file path and
  // whether it is enabled. Must never return null.
  using Factory = std::function<std::shared_ptr<const LogHandler>(
      const Logger::Category& category, std::string_view file, bool isEnabled)>;

  LoggingSystem() = delete;

  // The current factory; `defaultFactory` until replaced.
  static const Factory& factory();
  // Replaces the factory for loggers constructed afterwards; existing loggers
  // keep their handlers. A plain process-wide variable without a lock: set it,
  // if at all, during start-up before any logger is constructed and before
  // other threads run. `factory` must not be empty.
  static void setFactory(Factory factory);

  // An enabled logger gets a `SimpleLogHandler` of its category, a disabled
  // one the shared `NoopLogHandler`. The file is not used.
  static std::shared_ptr<const LogHandler> defaultFactory(const Logger::Category& category,
                                                          std::string_view file, bool isEnabled);
};

}  // namespace nimbrel
