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

// The bridge on the session bus: its well-known name (the host's bundle
// identifier followed by ".SearchBridge"), the object path of the provider
// that merges every searchable extension, and that of one extension's own
// provider below it (its name escaped for an object path).
std::string searchBridgeBusName();
std::string searchBridgeObjectPath();
std::string searchBridgeExtensionPath(const std::string& extensionName);

}  // namespace nimbrel
