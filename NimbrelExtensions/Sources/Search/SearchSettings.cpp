#include "Search/SearchSettings.h"

#include <cstdint>

#include "Defaults/UserDefaults.h"
#include "Foundation/Hex.h"

namespace nimbrel {

SearchSettings SearchSettings::fromDefaults() {
  SearchSettings settings;
  const UserDefaults& defaults = UserDefaults::standard();
  if (const std::int64_t budget = defaults.integer("SearchBudgetMilliseconds"); budget > 0) {
    settings.budget = std::chrono::milliseconds(budget);
  }
  if (const double idle = defaults.doubleValue("SearchIdleExitSeconds"); idle > 0) {
    settings.idleExit = std::chrono::milliseconds(static_cast<std::int64_t>(idle * 1000.0));
  }
  return settings;
}

std::string searchBridgeBusName() { return std::string(NIMBREL_HOST_BUNDLE_ID) + ".SearchBridge"; }

std::string searchBridgeObjectPath() {
  std::string path;
  for (const char c : searchBridgeBusName()) path += c == '.' ? '/' : c;
  return "/" + path;
}

std::string searchBridgeExtensionPath(const std::string& extensionName) {
  // Each byte that is not [A-Za-z0-9] becomes "_" and two hex digits.
  std::string node;
  for (const unsigned char c : extensionName) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      node += static_cast<char>(c);
    } else {
      node += '_';
      appendHexByte(node, c);
    }
  }
  if (node.empty()) node = "_";
  return searchBridgeObjectPath() + "/extensions/" + node;
}

}  // namespace nimbrel
