/*
 * Turns a logger's records into unified-log records. Each record passes three cheap tests (level,
 * metadata key, sink) before any text is built, then goes straight to the sink held by the handle.
 */
#include "Logging/OSLogHandler.h"

#include <charconv>
#include <utility>

#include "Logging/LogPaths.h"

namespace nimbrel {

OSLogHandler::OSLogHandler(const Logger::Category& category, std::string_view file,
                           std::shared_ptr<const JournalSink> sink)
    : osLog_(unifiedLogSubsystemPrefix() + "." + packageName(file).value_or(""), category.label,
             std::move(sink)) {}

std::optional<OSLogType> OSLogHandler::logType(Logger::Level level) {
  switch (level) {
    case Logger::Level::debug:
      return std::nullopt;
    case Logger::Level::info:
      return OSLogType::info;
    case Logger::Level::warning:
      return OSLogType::error;
    case Logger::Level::error:
      return OSLogType::fault;
  }
  // Reached only by a value outside the enumerators, which is then dropped like debug.
  return std::nullopt;
}

void OSLogHandler::log(Logger::Level level, const Logger::Message& message,
                       const std::optional<Logger::Metadata>& metadata, std::string_view file,
                       std::string_view function, std::uint32_t line) const {
  const std::optional<OSLogType> type = logType(level);
  if (!type) return;
  // The key's presence alone decides; its value is not looked at.
  if (metadata && metadata->find("skipOSLog") != metadata->end()) return;
  if (!osLog_.isEnabled(*type)) return;

  std::string text;
  // Only an estimate to save regrowth: an 80-character path, 10-character function, 50-character
  // message and two metadata entries reserve 32 + 20 + 10 + 50 + 48 = 160.
  text.reserve(32 + file.size() / 4 + function.size() + message.value.size() +
               (metadata ? 24 * metadata->size() : 0));
  text += '[';
  appendShortFileName(text, file);
  text += ':';
  text += function;
  text += ':';
  // The largest 32-bit line number has 10 digits, so `to_chars` cannot run out of room.
  char digits[16];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, line).ptr);
  text += "] ";
  text += message.value;
  if (metadata) {
    text += ' ';
    appendMetadataText(text, *metadata);
  }
  // The record carries the full file path, while the text has the short name.
  osLog_.sink()->write({osLog_.subsystem(), osLog_.category(), *type, text, file, line, function});
}

}  // namespace nimbrel
