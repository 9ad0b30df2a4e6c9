#pragma once

#include <string>

#include "JavaScript/JavaScriptEnvironment.h"

namespace nimbrel {

// The environment an extension named `extensionName` starts with: the API
// version `nimbrelVersion`, the user's locale (LC_ALL, else LC_TIME, else
// LANG) as a BCP 47 tag and time zone (TZ, else the system's) as this
// process reads them, and the version of the bundle this program belongs
// to. The extension's Intl follows that locale and zone (the API file makes
// them the defaults), and its Date follows the zone, which is the process's
// own. Safe from any thread.
JavaScriptEnvironment extensionEnvironment(std::string nimbrelVersion, std::string extensionName);

}  // namespace nimbrel
