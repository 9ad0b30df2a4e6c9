#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Result.h"
#include "URL/URL.h"

namespace nimbrel {

// Opening URLs through the desktop and asking which applications open
// them. Stateless; the operations are static.
class NSWorkspace {
 public:
  // A link into the system settings' privacy panes, kept as the launcher
  // names them. No desktop here handles their scheme, so opening one
  // reports false.
  struct SystemPreferencesDeeplink {
    explicit SystemPreferencesDeeplink(std::string raw) : rawValue(std::move(raw)) {}
    std::string rawValue;
    bool operator==(const SystemPreferencesDeeplink&) const = default;

    static SystemPreferencesDeeplink privacyDesktopFolders();
    static SystemPreferencesDeeplink privacyCalendars();
    static SystemPreferencesDeeplink privacyReminders();
    static SystemPreferencesDeeplink privacyContacts();
    static SystemPreferencesDeeplink privacyFullDisk();
  };

  using OpenCompletion = std::function<void(Result<void>)>;

  // Opens `url` with its default application on the user-initiated global
  // queue and returns at once. `completion` runs once, on the main queue:
  // with success, or with a NimbrelError "Cannot open file" whose underlying
  // error is the desktop's own reason.
  static void open(const URL& url, OpenCompletion completion);

  // True when some application is the default for `url`. Blocks briefly on
  // the desktop's application database; any thread.
  static bool canOpenWithApplication(const URL& url);

  // Opens the deep link's URL and reports whether that worked; false, without
  // asking the desktop, when the raw value is not a URL. Blocks; any thread.
  static bool openSystemPreferences(const SystemPreferencesDeeplink& deeplink);
};

// The default application for `document` (the URL of its desktop file) and
// every application that opens it, each as such a URL. Any thread.
std::pair<std::optional<URL>, std::vector<URL>> applications(const URL& document);

}  // namespace nimbrel
