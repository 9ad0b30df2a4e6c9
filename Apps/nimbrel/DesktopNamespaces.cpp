/*
 * Builds the set of desktop namespaces an extension can call and registers them on its API object.
 * Fetch limits come from the standard defaults, while file access and network permissions come
 * from the caller.
 */
#include "DesktopNamespaces.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "API/ExtensionDataNamespaces.h"
#include "Defaults/UserDefaults.h"
#include "HTTP/CurlHTTPTransport.h"
#include "HostAccess/HostAccessNamespaces.h"

namespace nimbrel::cli {

NetworkLimits networkLimitsFromDefaults() {
  NetworkLimits limits;
  const UserDefaults& defaults = UserDefaults::standard();
  const double megabytes = defaults.doubleValue("ExtensionFetchResponseLimit");
  // A value outside the range, or NaN, fails this test and leaves the built-in limit. For example,
  // 2.5 gives 2621440 bytes.
  if (megabytes > 0 && megabytes <= 1024) {
    limits.maximumResponseBytes = static_cast<std::size_t>(megabytes * 1024 * 1024);
  }
  const double seconds = defaults.doubleValue("ExtensionFetchTimeout");
  if (seconds > 0) {
    limits.defaultTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
    // Raises the maximum when the configured default exceeds it, so the default never lies above
    // the maximum; a shorter timeout leaves the maximum alone.
    limits.maximumTimeout = std::max(limits.maximumTimeout, limits.defaultTimeout);
  }
  return limits;
}

void installDesktopNamespaces(NimbrelAPI& api, const ExtensionPermissions& permissions,
                              NoticeHandler onNotice) {
  // The workspace and files namespaces share this one object, so both judge paths by the same
  // permissions.
  auto files = std::make_shared<const FileAccess>(permissions);
  api.registerNamespace(clipboardNamespace());
  api.registerNamespace(workspaceNamespace(files));
  // A fetch still running when the extension's link ends is called off.
  auto network =
      makeNetworkNamespace(permissions, makeCurlHTTPTransport(), networkLimitsFromDefaults());
  api.onExtensionEnded(std::move(network.cancelRequests));
  api.registerNamespace(std::move(network.space));
  api.registerNamespace(filesNamespace(files));
  api.registerNamespace(notificationsNamespace(std::move(onNotice)));
  api.registerNamespace(storageNamespace(api.runningExtension()));
  api.registerNamespace(preferencesNamespace(api.runningExtension()));
}

}  // namespace nimbrel::cli
