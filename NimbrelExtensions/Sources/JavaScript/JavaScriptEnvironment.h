#pragma once

#include <string>

namespace nimbrel {

// What the native side hands an extension when it starts it; JavaScript
// receives it as a plain object {nimbrelVersion, extensionName, locale,
// timeZone, launcherVersion}, each key but the first present only when its
// text is not empty.
struct JavaScriptEnvironment {
  // The version of the native extension API ("2.0.0" in the service).
  std::string nimbrelVersion;
  // The "name" of the extension's manifest.
  std::string extensionName;
  // The user's locale as a BCP 47 tag ("de-DE").
  std::string locale;
  // The user's time zone, an IANA identifier ("Europe/Berlin").
  std::string timeZone;
  // The version of the launcher that runs the extension ("0.1.0").
  std::string launcherVersion;

  bool operator==(const JavaScriptEnvironment&) const = default;
};

}  // namespace nimbrel
