#pragma once

#include <cstdint>
#include <string_view>

#include "Logging/Logger.h"

namespace nimbrel {

class UserDefaults;

// The three user-default settings that shape console lines.
//
// The console handler normally uses the shared values: each read from the
// standard store once per process, on its first need, and cached for the
// life of the process (later changes take effect after a restart). A handler
// can instead be given a `LogSettings` value read from any store.
struct LogSettings {
  static constexpr std::string_view minimumLevelKey = "nimbrelSimpleLoggerLevel";
  static constexpr std::string_view hideFilesAndLinesKey = "nimbrelHideFilesAndLines";
  static constexpr std::string_view useShortLogLevelsKey = "nimbrelUseShortLogLevels";

  // Records below this level are dropped.
  Logger::Level minimumLevel = Logger::Level::debug;
  // Lines omit " [File:line]".
  bool hideFilesAndLines = false;
  // Levels print in their short column ("I", "⚠️", ...).
  bool useShortLogLevels = false;

  // Reads the three keys from `store` now; a missing key reads as 0/false.
  static LogSettings read(const UserDefaults& store);

  // The level a stored integer selects: 0 to 3 the level of that raw value,
  // anything else (a missing key reads 0) debug.
  static Logger::Level levelForStoredValue(std::int64_t stored);

  // The shared values from the standard store, each read on the first call
  // (thread-safe run-once) and then cached.
  static Logger::Level sharedMinimumLevel();
  static bool sharedHideFilesAndLines();
  static bool sharedUseShortLogLevels();
};

}  // namespace nimbrel
