/*
 * Gathers what an extension's JavaScript starts with: two values handed in by the caller, the rest
 * read from the process and its bundle at each call.
 */
#include "XPC/ExtensionEnvironment.h"

#include <utility>

#include "Calendar/Locale.h"
#include "Calendar/TimeZone.h"
#include "Constants/Bundle+Additions.h"

namespace nimbrel {

JavaScriptEnvironment extensionEnvironment(std::string nimbrelVersion, std::string extensionName) {
  JavaScriptEnvironment environment;
  environment.nimbrelVersion = std::move(nimbrelVersion);
  environment.extensionName = std::move(extensionName);
  environment.locale = Locale::current().languageTag();
  environment.timeZone = TimeZone::current().identifier();
  // A bundle without a version still yields an environment.
  environment.launcherVersion = shortVersion().value_or("");
  return environment;
}

}  // namespace nimbrel
