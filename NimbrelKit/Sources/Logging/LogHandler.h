#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Logging/Logger.h"

namespace nimbrel {

// Decides whether a record is written and where. Handlers are immutable
// values, shared by every copy of the loggers that hold them, and must accept
// records from any thread at once.
class LogHandler {
 public:
  virtual ~LogHandler() = default;

  // One record: `file` is the full source path, `function` the calling
  // function's name, `line` its line. The strings live only for the call.
  // Never fails; a record that cannot be written is dropped.
  virtual void log(Logger::Level level, const Logger::Message& message,
                   const std::optional<Logger::Metadata>& metadata, std::string_view file,
                   std::string_view function, std::uint32_t line) const = 0;

  // Whether a record of `level` may be written at all. Callers ask before
  // building a costly message; a handler that cannot tell says true. Never
  // fails; any thread.
  virtual bool writes(Logger::Level /*level*/) const { return true; }
};

// A handler that drops every record; what disabled loggers get.
class NoopLogHandler final : public LogHandler {
 public:
  void log(Logger::Level, const Logger::Message&, const std::optional<Logger::Metadata>&,
           std::string_view, std::string_view, std::uint32_t) const override {}
};

}  // namespace nimbrel
