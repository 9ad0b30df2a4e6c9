#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Journal/JournalSink.h"
#include "Logging/LogHandler.h"
#include "Logging/OSLog.h"

namespace nimbrel {

// The handler that writes records to the unified log. The handle's subsystem
// is `unifiedLogSubsystemPrefix()`, ".", and the package of the logger's
// source path (`packageName`; empty when there is none); its category is the
// category's label.
//
// Debug records are dropped before any work, and so are records whose
// metadata has the key "skipOSLog". Others become one record with the text
// "[<ShortFile>:<function>:<line>] <message>", then " " and the metadata text
// when metadata is present; info is written with the info type, warning with
// error, error with fault. An immutable value; records may come from any
// thread.
class OSLogHandler final : public LogHandler {
 public:
  // Writes to `sink`, the system journal by default; `sink` must not be null.
  OSLogHandler(const Logger::Category& category, std::string_view file,
               std::shared_ptr<const JournalSink> sink = JournalSink::system());

  const OSLog& osLog() const { return osLog_; }

  // The type a level is written with: nothing for debug.
  static std::optional<OSLogType> logType(Logger::Level level);

  void log(Logger::Level level, const Logger::Message& message,
           const std::optional<Logger::Metadata>& metadata, std::string_view file,
           std::string_view function, std::uint32_t line) const override;
  // False for debug records, which it never writes.
  bool writes(Logger::Level level) const override { return logType(level).has_value(); }

 private:
  OSLog osLog_;
};

}  // namespace nimbrel
