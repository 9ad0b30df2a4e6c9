#include "HostApp/ExtensionHostConnection.h"

#include <utility>

#include "Bundle/Bundle.h"
#include "HostApp/DesktopNamespaces.h"

namespace nimbrel {

std::string MainBundleAppManager::applicationName() const {
  if (const Value* name = Bundle::main().objectForInfoDictionaryKey("CFBundleName")) {
    if (const std::string* text = name->stringValue()) return *text;
  }
  return "Nimbrel";
}

Result<std::shared_ptr<XPCExtensionAPIClient>> connectToExtensionHost(
    std::weak_ptr<NimbrelExtensionView> view, std::function<void()> onInterrupted,
    NimbrelAPI::ExtensionEventHandler onExtensionEvent) {
  auto api =
      std::make_shared<NimbrelAPI>(std::make_shared<MainBundleAppManager>(), std::move(view));
  if (onExtensionEvent) api->setExtensionEventHandler(std::move(onExtensionEvent));
  installDesktopNamespaces(*api);
  XPCExtensionAPIClient::Options options;
  options.interruptionObserver = std::move(onInterrupted);
  return XPCExtensionAPIClient::make(std::move(api), std::move(options));
}

}  // namespace nimbrel
