#include "DesktopNamespaces.h"

#include <memory>

#include "HTTP/CurlHTTPTransport.h"
#include "HostAccess/HostAccessNamespaces.h"

namespace nimbrel::cli {

void installDesktopNamespaces(NimbrelAPI& api, const ExtensionPermissions& permissions) {
  auto files = std::make_shared<const FileAccess>(permissions);
  api.registerNamespace(clipboardNamespace());
  api.registerNamespace(workspaceNamespace(files));
  api.registerNamespace(networkNamespace(permissions, makeCurlHTTPTransport()));
  api.registerNamespace(filesNamespace(files));
}

}  // namespace nimbrel::cli
