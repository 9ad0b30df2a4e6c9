#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bundle/Bundle.h"
#include "URL/URL.h"

namespace nimbrel {

// Where the application keeps its files, and the fixed web addresses of the
// product. Every accessor that reads the main bundle has a form that takes a
// bundle, so callers (and tests) can ask about another. Safe from any
// thread; the once-computed values are made exactly once.
namespace AppURLs {

// Where a visitor to the homepage came from.
struct Reference {
  // From the signature of the extension package named `package`.
  static Reference signature(std::string package) { return Reference{std::move(package)}; }

  std::string package;
};

// "<XDG data home>/<bundle identifier>/" ($XDG_DATA_HOME, else
// ~/.local/share), created with its parents (mode 0700) on every access.
// Nothing when the bundle has no identifier, when the identifier is not one
// safe path component (empty, "." or "..", or holding "/" or NUL), or when
// the directory cannot be found or made; each such failure is logged at
// error level ("Cannot find application support directory", or "Cannot
// create app specific application support directory" with the system's
// error under "error").
std::optional<URL> applicationSupportDirectory(const Bundle& bundle = Bundle::main());
// The same under the XDG cache home ($XDG_CACHE_HOME, else ~/.cache), with
// "cache directory" in the messages.
std::optional<URL> cacheDirectory(const Bundle& bundle = Bundle::main());

// "employee-key" in the main bundle's application support directory, fixed
// for the process at the first access (nothing stays nothing).
const std::optional<URL>& employeeKeyFileURL();
// The same for `bundle`, computed on each call.
std::optional<URL> employeeKeyFileURLOf(const Bundle& bundle);

// The product website's root, or with a reference the root with the query
// "ref=signature<Package>" (the package name capitalized: "my tools" gives
// "signatureMy Tools"); the root when that query cannot be added.
URL nimbrelHomepageURL(const std::optional<Reference>& ref = std::nullopt);

// Fixed pages of the product website (host set by the build).
const URL& nimbrelManualURL();                  // /manual
const URL& nimbrelTroubleshootingURL();         // /troubleshooting
const URL& nimbrelChangelogURL();               // /changelog
const URL& nimbrelGettingStartedURL();          // /getting-started
const URL& nimbrelReplaceSpotlightManualURL();  // /help/hotkey
const URL& nimbrelSlackCommunityURL();          // /community
// Outside addresses, set by the build.
const URL& scriptCommandsDocumentationURL();
const URL& nimbrelTwitterURL();

}  // namespace AppURLs

// Whether this user is an employee: the main bundle's employee key file
// holds exactly the employee access code of the build settings (no trimming,
// case-sensitive). Decided at the first call and fixed for the process; a
// missing, unreadable or non-UTF-8 file answers false.
bool isEmployee();
// The same test, made now, for the key file `keyFile` and the code
// `accessCode`.
bool isEmployee(const std::optional<URL>& keyFile, std::string_view accessCode);

}  // namespace nimbrel
