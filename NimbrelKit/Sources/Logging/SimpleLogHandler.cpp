#include "Logging/SimpleLogHandler.h"

#include <charconv>
#include <utility>

#include "Logging/LogPaths.h"

namespace nimbrel {

SimpleLogHandler::SimpleLogHandler(Logger::Category category) : category_(std::move(category)) {}

SimpleLogHandler::SimpleLogHandler(Logger::Category category, ConsoleOutput output)
    : category_(std::move(category)), output_(std::move(output)) {}

SimpleLogHandler::SimpleLogHandler(Logger::Category category, LogSettings settings,
                                   ConsoleOutput output)
    : category_(std::move(category)), settings_(settings), output_(std::move(output)) {}

bool SimpleLogHandler::writes(Logger::Level level) const {
  return level >= (settings_ ? settings_->minimumLevel : LogSettings::sharedMinimumLevel());
}

void SimpleLogHandler::log(Logger::Level level, const Logger::Message& message,
                           const std::optional<Logger::Metadata>& metadata, std::string_view file,
                           std::string_view /*function*/, std::uint32_t line) const {
  const Logger::Level minimum =
      settings_ ? settings_->minimumLevel : LogSettings::sharedMinimumLevel();
  if (level < minimum) return;
  const bool hideFilesAndLines =
      settings_ ? settings_->hideFilesAndLines : LogSettings::sharedHideFilesAndLines();
  const std::string_view label =
      settings_ ? description(level, settings_->useShortLogLevels) : description(level);

  std::string text;
  // An estimate only: a low guess costs a reallocation, not text. The path counts a quarter
  // because just its short name is appended.
  text.reserve(64 + category_.label.size() + message.value.size() + file.size() / 4 +
               (metadata ? 24 * metadata->size() : 0));
  text += '[';
  text += label;
  text += "] ";
  text += category_.emoji;
  text += ' ';
  text += category_.label;
  if (!hideFilesAndLines) {
    text += " [";
    appendShortFileName(text, file);
    text += ':';
    // The largest 32-bit line number, 4294967295, has 10 digits, so the conversion always fits.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
    text.append(digits, end);
    text += ']';
  }
  text += ": ";
  text += message.value;
  if (metadata) {
    text += ' ';
    appendMetadataText(text, *metadata);
  }
  text += '\n';
  output_.write(text);
}

}  // namespace nimbrel
