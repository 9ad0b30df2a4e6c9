/*
 * Maps the integer stored under the level key to a level through `LogSettings`.
 */
#include "Defaults/UserDefaults.h"
#include "Logging/UserDefaults+LogLevel.h"

namespace nimbrel {

Logger::Level nimbrelSimpleLoggerLevel(const UserDefaults& store) {
  return LogSettings::levelForStoredValue(store.integer(nimbrelSimpleLoggerLevelKey));
}

}  // namespace nimbrel
