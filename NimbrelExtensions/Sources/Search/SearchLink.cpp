#include "Search/SearchLink.h"

#include <utility>

#include "API/XPCExtensionAPIClient.h"
#include "HostApp/ExtensionHostConnection.h"
#include "Packaging/ExtensionPermissions.h"
#include "Packaging/ExtensionPreferences.h"

namespace nimbrel {
namespace {

class ExtensionHostLink final : public SearchLink {
 public:
  explicit ExtensionHostLink(std::shared_ptr<XPCExtensionAPIClient> client)
      : client_(std::move(client)) {}

 private:
  std::shared_ptr<XPCExtensionAPIClient> client_;
};

}  // namespace

SearchConnector extensionHostConnector() {
  return [](const SearchableExtension& extension, std::weak_ptr<NimbrelExtensionView> view,
            SearchLinkEvents events) -> Result<std::unique_ptr<SearchLink>> {
    // The extension reaches the network and files as far as its manifest
    // says, as under `nimbrel run`; a malformed key (refused at install,
    // so edited since) keeps it from starting.
    auto permissions = permissionsOfPackage(extension.packageDirectory);
    if (!permissions) return permissions.error();
    // Its preferences as the package declares them; the values are the ones
    // `nimbrel prefs` or a run stored (nobody is there to be asked).
    auto preferences = preferencesFromPackageDirectory(extension.packageDirectory);
    if (!preferences) return preferences.error();
    auto gone = std::make_shared<std::function<void(std::string)>>(std::move(events.gone));
    auto idle = std::move(events.idle);
    auto onEvent = [gone, idle](const ExtensionEvent& event) {
      if (event.kind == ExtensionEvent::Kind::failed) {
        if (*gone) (*gone)("the extension failed: " + event.message);
      } else if (event.kind == ExtensionEvent::Kind::idle) {
        if (idle) idle(event.callbacks);
      }
    };
    XPCExtensionAPIClient::Options options;
    options.interruptionObserver = [gone] {
      if (*gone) (*gone)("the extension host stopped");
    };
    auto client = XPCExtensionAPIClient::make(
        makeHostAPI(std::move(view), std::move(onEvent), *permissions), std::move(options));
    if (!client) return client.error();
    (*client)->nimbrelAPI()->runningExtension()->setPreferences(
        std::move(preferences->declarations));
    (*client)->loadPackage(extension.packageDirectory, [gone](Result<ExtensionPackage> loaded) {
      if (!loaded && *gone) {
        (*gone)("the package did not load: " + loaded.error().localizedDescription());
      }
    });
    return std::unique_ptr<SearchLink>(std::make_unique<ExtensionHostLink>(std::move(*client)));
  };
}

}  // namespace nimbrel
