/*
 * Fans each record out to a fixed list of handlers; nulls are checked for once, at construction,
 * so the later loops dereference without a test.
 */
#include "Logging/MultiplexLogHandler.h"

#include <utility>

#include "Foundation/Precondition.h"

namespace nimbrel {

MultiplexLogHandler::MultiplexLogHandler(std::vector<std::shared_ptr<const LogHandler>> handlers)
    : handlers_(std::move(handlers)) {
  // Walks the member because the parameter has already been moved from.
  for (const auto& handler : handlers_) {
    precondition(handler != nullptr, "MultiplexLogHandler given a null handler");
  }
}

void MultiplexLogHandler::log(Logger::Level level, const Logger::Message& message,
                              const std::optional<Logger::Metadata>& metadata,
                              std::string_view file, std::string_view function,
                              std::uint32_t line) const {
  // Calls run in turn on the caller's thread without asking `writes`, so a slow handler delays
  // those after it.
  for (const auto& handler : handlers_)
    handler->log(level, message, metadata, file, function, line);
}

bool MultiplexLogHandler::writes(Logger::Level level) const {
  for (const auto& handler : handlers_) {
    if (handler->writes(level)) return true;
  }
  // Reached for an empty list too, or for debug when the only handler is an `OSLogHandler`.
  return false;
}

}  // namespace nimbrel
