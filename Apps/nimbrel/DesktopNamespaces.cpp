#include "DesktopNamespaces.h"

namespace nimbrel::cli {

void installDesktopNamespaces(NimbrelAPI& api) {
  api.registerNamespace(clipboardNamespace());
  api.registerNamespace(workspaceNamespace());
}

}  // namespace nimbrel::cli
