/*
 * Registers the clipboard and workspace namespaces with an API dispatcher.
 */
#include "HostApp/DesktopNamespaces.h"

namespace nimbrel {

void installDesktopNamespaces(NimbrelAPI& api) {
  api.registerNamespace(clipboardNamespace());
  api.registerNamespace(workspaceNamespace());
}

}  // namespace nimbrel
