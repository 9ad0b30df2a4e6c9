#include "DesktopNamespaces.h"

#include <utility>

#include "API/ExtensionDataNamespaces.h"

namespace nimbrel::cli {

void installDesktopNamespaces(NimbrelAPI& api, NoticeHandler onNotice) {
  api.registerNamespace(clipboardNamespace());
  api.registerNamespace(workspaceNamespace());
  api.registerNamespace(notificationsNamespace(std::move(onNotice)));
  api.registerNamespace(storageNamespace(api.runningExtension()));
  api.registerNamespace(preferencesNamespace(api.runningExtension()));
}

}  // namespace nimbrel::cli
