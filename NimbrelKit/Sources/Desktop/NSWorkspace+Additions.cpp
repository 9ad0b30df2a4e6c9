/*
 * Opens URLs and looks up applications through the desktop's URI functions. Only `open` is
 * asynchronous: the desktop call runs on a global queue and its result travels back to the main
 * queue, while the other operations answer on the calling thread.
 */
#include "Desktop/NSWorkspace+Additions.h"
#include "Dispatch/DispatchQueue.h"
#include "Errors/NimbrelError.h"
#include "Helpers/Synchronization/MainThread.h"
#include "Workspace/Workspace.h"

namespace nimbrel {

using Deeplink = NSWorkspace::SystemPreferencesDeeplink;

Deeplink Deeplink::privacyDesktopFolders() {
  return Deeplink("x-apple.systempreferences:com.apple.preference.security?Privacy_DesktopFolder");
}
Deeplink Deeplink::privacyCalendars() {
  return Deeplink("x-apple.systempreferences:com.apple.preference.security?Privacy_Calendars");
}
Deeplink Deeplink::privacyReminders() {
  return Deeplink("x-apple.systempreferences:com.apple.preference.security?Privacy_Reminders");
}
Deeplink Deeplink::privacyContacts() {
  return Deeplink("x-apple.systempreferences:com.apple.preference.security?Privacy_Contacts");
}
Deeplink Deeplink::privacyFullDisk() {
  return Deeplink("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
}

void NSWorkspace::open(const URL& url, OpenCompletion completion) {
  // The URL is captured as its own string because the reference may be gone when the block runs.
  // `mutable` lets the block move the completion onwards; in a const lambda `std::move` would copy
  // it.
  DispatchQueue::global(DispatchQoS::userInitiated)
      .async([uri = url.absoluteString(), completion = std::move(completion)]() mutable {
        Result<void> opened = openURI(uri);
        mainAsync(0, [opened = std::move(opened), completion = std::move(completion)] {
          // The completion is called without an emptiness check, so callers must pass a real
          // callable.
          if (opened) {
            completion(success());
            return;
          }
          completion(
              NimbrelError(NimbrelError::Underlying::both("Cannot open file", opened.error()),
                           CallSite{__FILE__, "open(_:completion:)", __LINE__}));
        });
      });
}

bool NSWorkspace::canOpenWithApplication(const URL& url) {
  return defaultApplicationForURI(url.absoluteString()).has_value();
}

bool NSWorkspace::openSystemPreferences(const SystemPreferencesDeeplink& deeplink) {
  auto url = URL::parse(deeplink.rawValue);
  if (!url) return false;
  // The desktop's reason for a failure is dropped here; callers learn only that it failed.
  return openURI(url->absoluteString()).ok();
}

std::pair<std::optional<URL>, std::vector<URL>> applications(const URL& document) {
  std::pair<std::optional<URL>, std::vector<URL>> found;
  // The default and the full list come from separate queries, so `first` can be empty while
  // `second` has entries.
  if (auto application = defaultApplicationForURI(document.absoluteString())) {
    found.first = URL::fileURL(application->desktopFilePath);
  }
  for (const auto& application : applicationsForURI(document.absoluteString())) {
    found.second.push_back(URL::fileURL(application.desktopFilePath));
  }
  return found;
}

}  // namespace nimbrel
