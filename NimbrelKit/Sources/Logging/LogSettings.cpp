/*
 * Reads the console settings from user defaults, either afresh from a given store through `read`
 * or from the standard store through the cached `shared` functions.
 */
#include "Logging/LogSettings.h"

#include "Defaults/UserDefaults.h"

namespace nimbrel {

// A stored 3 selects error, while 7 or -1 falls back to debug, so a bad value shows more records,
// not fewer.
Logger::Level LogSettings::levelForStoredValue(std::int64_t stored) {
  return Logger::levelFromRawValue(stored).value_or(Logger::Level::debug);
}

LogSettings LogSettings::read(const UserDefaults& store) {
  LogSettings settings;
  settings.minimumLevel = levelForStoredValue(store.integer(minimumLevelKey));
  settings.hideFilesAndLines = store.boolean(hideFilesAndLinesKey);
  settings.useShortLogLevels = store.boolean(useShortLogLevelsKey);
  return settings;
}

Logger::Level LogSettings::sharedMinimumLevel() {
  // Each shared function has its own static, so asking for one setting does not freeze the others.
  static const Logger::Level level =
      levelForStoredValue(UserDefaults::standard().integer(minimumLevelKey));
  return level;
}

bool LogSettings::sharedHideFilesAndLines() {
  static const bool hide = UserDefaults::standard().boolean(hideFilesAndLinesKey);
  return hide;
}

bool LogSettings::sharedUseShortLogLevels() {
  static const bool useShort = UserDefaults::standard().boolean(useShortLogLevelsKey);
  return useShort;
}

}  // namespace nimbrel
