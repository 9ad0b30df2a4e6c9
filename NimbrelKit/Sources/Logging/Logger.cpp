/*
 * Implements the logger as a thin front: a constructor obtains a handler, and `log` forwards each
 * record to it with the call site unpacked. The rest produces the texts that handlers print,
 * namely category names, level labels and metadata. Nothing here filters by level.
 */
#include "Logging/Logger.h"

#include "Foundation/Precondition.h"
#include "Logging/LogHandler.h"
#include "Logging/LogPaths.h"
#include "Logging/LogSettings.h"
#include "Logging/LoggingSystem.h"

namespace nimbrel {

Logger::Category Logger::Category::navigation() { return {"Navigation", "\U0001F9ED"}; }

Logger::Category Logger::Category::userInteraction() { return {"User Interaction", "\U0001F446"}; }

Logger::Category Logger::Category::package(std::string_view file) {
  return {packageName(file).value_or("Unknown package"), "\U0001F4E6"};
}

Logger::Category Logger::Category::file(std::string_view file) {
  return {std::string(lastPathComponent(file)), "\U0001F5D2"};
}

Logger::Logger(const Category& category, std::string_view file, bool isEnabled)
    : handler_(LoggingSystem::factory()(category, file, isEnabled)) {
  precondition(handler_ != nullptr, "LoggingSystem factory returned no handler");
}

Logger::Logger(std::shared_ptr<const LogHandler> handler) : handler_(std::move(handler)) {
  // Tests the member, because the parameter has already been moved from and is null by now.
  precondition(handler_ != nullptr, "Logger made with a null handler");
}

void Logger::log(Level level, const Message& message, const std::optional<Metadata>& metadata,
                 CallSite site) const {
  handler_->log(level, message, metadata, site.file, site.function, site.line);
}

Logger::Metadata Logger::errorMetadata(const Error& error) {
  // Has to be marked public explicitly: a plain string converts to a private value and would print
  // as "<redacted>".
  return Metadata{{"error", MetadataValue::publicValue(error.description())}};
}

std::string_view description(Logger::Level level, bool useShortLogLevels) {
  // The views returned point at string literals, so callers may keep them. A value outside the
  // four levels, possible through a cast, gets an empty label.
  switch (level) {
    case Logger::Level::debug:
      return useShortLogLevels ? "D" : "Debug";
    case Logger::Level::info:
      return useShortLogLevels ? "I" : "Info";
    case Logger::Level::warning:
      return useShortLogLevels ? "\u26A0\uFE0F" : "\u26A0\uFE0F Warning";
    case Logger::Level::error:
      return useShortLogLevels ? "\U0001F525" : "\U0001F525 Error";
  }
  return {};
}

std::string_view description(Logger::Level level) {
  return description(level, LogSettings::sharedUseShortLogLevels());
}

// Appends without clearing `out`, so a line can be built up in one string. A public a = 1 and a
// private b give "{ a: 1, b: <redacted> }".
void appendMetadataText(std::string& out, const Logger::Metadata& metadata) {
  out += "{ ";
  bool first = true;
  for (const auto& [key, value] : metadata) {  // the map keeps keys in byte order
    if (!first) out += ", ";
    first = false;
    out += key;
    out += ": ";
    // `description` does the redacting, so a private value's text never reaches `out`.
    out += value.description();
  }
  out += " }";
}

std::string metadataText(const Logger::Metadata& metadata) {
  std::string text;
  appendMetadataText(text, metadata);
  return text;
}

}  // namespace nimbrel
