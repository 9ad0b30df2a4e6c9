/*
 * Serves the "clipboard" namespace, whose one method, copy, puts a string from the request on the
 * clipboard.
 */
#include <string>

#include "Desktop/CopyableToClipboard.h"
#include "Errors/NimbrelError.h"
#include "HostApp/DesktopNamespaces.h"

namespace nimbrel {

ExtensionNamespace clipboardNamespace() {
  return {"clipboard",
          {{"copy", [](NamespaceRequest request) {
              const Value* text = request.arguments().find("text");
              // A missing "text" and one of another type get the same error, while an empty string
              // passes.
              if (text == nullptr || text->stringValue() == nullptr) {
                return request.answer(NimbrelError("clipboard.copy needs a string \"text\""));
              }
              ClipboardText(*text->stringValue()).copyToClipboard();
              request.answer(Value(true));
            }}}};
}

}  // namespace nimbrel
