/*
 * Builds the settings by starting from the struct's defaults and replacing each one only when its
 * stored number is above zero.
 */
#include "Search/SearchSettings.h"

#include <cstdint>

#include "Defaults/UserDefaults.h"

namespace nimbrel {

SearchSettings SearchSettings::fromDefaults() {
  SearchSettings settings;
  const UserDefaults& defaults = UserDefaults::standard();
  if (const std::int64_t budget = defaults.integer("SearchBudgetMilliseconds"); budget > 0) {
    settings.budget = std::chrono::milliseconds(budget);
  }
  // Read as a double so fractions count: 1.5 becomes 1500 ms.
  if (const double idle = defaults.doubleValue("SearchIdleExitSeconds"); idle > 0) {
    settings.idleExit = std::chrono::milliseconds(static_cast<std::int64_t>(idle * 1000.0));
  }
  return settings;
}

}  // namespace nimbrel
