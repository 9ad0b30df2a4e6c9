/*
 * Builds the API dispatcher of a host program: it names the application from the main bundle, sets
 * the event handler and installs the desktop namespaces before returning, so the caller connects a
 * dispatcher that is already set up.
 */
#include "HostApp/ExtensionHostConnection.h"

#include <utility>

#include "Bundle/Bundle.h"
#include "HostApp/DesktopNamespaces.h"

namespace nimbrel {

std::string MainBundleAppManager::applicationName() const {
  if (const Value* name = Bundle::main().objectForInfoDictionaryKey("CFBundleName")) {
    // A CFBundleName that is not a string falls through to the default, like a missing one.
    if (const std::string* text = name->stringValue()) return *text;
  }
  return "Nimbrel";
}

std::shared_ptr<NimbrelAPI> makeHostAPI(std::weak_ptr<NimbrelExtensionView> view,
                                        NimbrelAPI::ExtensionEventHandler onExtensionEvent,
                                        const ExtensionPermissions& permissions,
                                        NoticeHandler onNotice) {
  auto api =
      std::make_shared<NimbrelAPI>(std::make_shared<MainBundleAppManager>(), std::move(view));
  if (onExtensionEvent) api->setExtensionEventHandler(std::move(onExtensionEvent));
  installDesktopNamespaces(*api, permissions, std::move(onNotice));
  return api;
}

}  // namespace nimbrel
