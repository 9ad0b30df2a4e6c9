#pragma once

#include <chrono>
#include <string>

namespace nimbrel {

// The search bridge's settings, from the standard user-defaults store (the
// host's domain, so `nimbrel defaults write dev.nimbrel.Nimbrel ...` sets
// them): "SearchBudgetMilliseconds", how long any search call may take
// (default 250), and "SearchIdleExitSeconds", how long the bridge waits for
// a call before it exits (default 60). Values that are not positive keep the
// default. Read once, at start.
struct SearchSettings {
  std::chrono::milliseconds budget{250};
  std::chrono::milliseconds idleExit{60'000};

  static SearchSettings fromDefaults();
};

}  // namespace nimbrel
