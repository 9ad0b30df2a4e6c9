/*
 * Renders a request as a curl command and copies it as plain text.
 */
#include "Desktop/CopyableToClipboard.h"
#include "Desktop/URLRequest+Pasteboard.h"
#include "Extensions/URLRequest+Additions.h"

namespace nimbrel {

void copyCURLToClipboard(const URLRequest& request) {
  ClipboardText(cURLString(request)).copyToClipboard();
}

}  // namespace nimbrel
