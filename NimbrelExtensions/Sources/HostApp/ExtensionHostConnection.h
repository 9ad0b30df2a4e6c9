#pragma once

#include <memory>
#include <string>

#include "API/NimbrelAPI.h"
#include "API/NimbrelExtensionView.h"
#include "HostApp/DesktopNamespaces.h"
#include "Packaging/ExtensionPermissions.h"

namespace nimbrel {

// How the programs of the host side (the command line, the search bridge)
// reach the extension host.

// The app manager of the host programs: its name is the main bundle's
// CFBundleName, else "Nimbrel".
class MainBundleAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override;
};

// The dispatcher of a host program for `view`: a `NimbrelAPI` with a
// `MainBundleAppManager`, serving the desktop namespaces ("clipboard",
// "workspace", "notifications" with `onNotice`, the extension's storage and
// preferences, and "network" and "files" as far as `permissions`, the
// extension's manifest's, allow). `onExtensionEvent` receives what the service tells of the
// extension's life (failures, console output, idleness), on the connection's
// queue; without it those are logged. The caller connects it
// (`XPCExtensionAPIClient::make`).
std::shared_ptr<NimbrelAPI> makeHostAPI(std::weak_ptr<NimbrelExtensionView> view,
                                        NimbrelAPI::ExtensionEventHandler onExtensionEvent,
                                        const ExtensionPermissions& permissions,
                                        NoticeHandler onNotice = {});

}  // namespace nimbrel
