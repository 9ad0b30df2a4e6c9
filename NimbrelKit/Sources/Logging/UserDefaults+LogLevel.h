#pragma once

#include <string_view>

#include "Logging/LogSettings.h"
#include "Logging/Logger.h"

namespace nimbrel {

class UserDefaults;

// The key of the console handler's minimum level, "nimbrelSimpleLoggerLevel".
inline constexpr std::string_view nimbrelSimpleLoggerLevelKey = LogSettings::minimumLevelKey;

// The console level stored in `store`, read now on every call (the console
// handler itself reads it once per process): 0 to 3 the level of that raw
// value, debug for anything else or a missing key. Thread-safe as the store
// is.
Logger::Level nimbrelSimpleLoggerLevel(const UserDefaults& store);

}  // namespace nimbrel
