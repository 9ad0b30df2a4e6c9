#pragma once

#include <optional>
#include <string>

#include "Logging/ConsoleOutput.h"
#include "Logging/LogHandler.h"
#include "Logging/LogSettings.h"

namespace nimbrel {

// The console handler: one text line per record,
//   [<level>] <emoji> <label> [<ShortFile>:<line>]: <message> { <metadata> }
// with the level column, the file-and-line part and the minimum level taken
// from `LogSettings`. An immutable value; records may arrive from any thread.
class SimpleLogHandler final : public LogHandler {
 public:
  // Standard output, with the shared settings of the standard store (each
  // read once per process on its first need).
  explicit SimpleLogHandler(Logger::Category category);
  // `output` (a capped log file), with the shared settings.
  SimpleLogHandler(Logger::Category category, ConsoleOutput output);
  // `output` with fixed `settings`; for tests and tools that read their
  // settings from a store of their own.
  SimpleLogHandler(Logger::Category category, LogSettings settings, ConsoleOutput output);

  const Logger::Category& category() const { return category_; }

  // Drops a record below the minimum level (one comparison); otherwise writes
  // its line and a newline as one unit.
  void log(Logger::Level level, const Logger::Message& message,
           const std::optional<Logger::Metadata>& metadata, std::string_view file,
           std::string_view function, std::uint32_t line) const override;
  // False below the minimum level.
  bool writes(Logger::Level level) const override;

 private:
  Logger::Category category_;
  std::optional<LogSettings> settings_;  // absent: the shared settings
  ConsoleOutput output_;
};

}  // namespace nimbrel
