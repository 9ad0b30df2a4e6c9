#pragma once

#include <functional>
#include <memory>
#include <string>

#include "API/NimbrelAPI.h"
#include "API/NimbrelExtensionView.h"
#include "API/XPCExtensionAPIClient.h"
#include "Foundation/Result.h"

namespace nimbrel {

// How the programs of the host side (the command line, the search bridge)
// reach the extension host.

// The app manager of the host programs: its name is the main bundle's
// CFBundleName, else "Nimbrel".
class MainBundleAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override;
};

// A dispatcher for `view`, serving the desktop namespaces, and a client
// connected to the service of the main bundle (started on demand).
// `onInterrupted` runs on the connection's queue when the service goes away
// mid-run. Fails when the service cannot be reached or started.
// `onExtensionEvent` receives what the service tells of the extension's life
// (failures, console output, idleness), on the connection's queue; without
// it those are logged.
Result<std::shared_ptr<XPCExtensionAPIClient>> connectToExtensionHost(
    std::weak_ptr<NimbrelExtensionView> view, std::function<void()> onInterrupted = {},
    NimbrelAPI::ExtensionEventHandler onExtensionEvent = {});

}  // namespace nimbrel
