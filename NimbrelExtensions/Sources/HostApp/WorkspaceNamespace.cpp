/*
 * Serves the "workspace" namespace, whose open method hands a URL to the desktop. A request passes
 * three checks in order (a string argument, a parsable URL with a scheme, an allowed scheme), and
 * a failure of any is answered at once; what passes is opened on a worker, which gives the answer.
 */
#include <string>

#include "Errors/NimbrelError.h"
#include "HostApp/DesktopNamespaces.h"
#include "URL/URL.h"
#include "Workspace/Workspace.h"

namespace nimbrel {

// The scheme is optional, and an absent one equals none of the three strings, so a URL without a
// scheme is refused here too.
bool extensionMayOpen(const URL& url) {
  const auto scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

ExtensionNamespace workspaceNamespace() {
  return {"workspace",
          {{"open", [](NamespaceRequest request) {
              const Value* text = request.arguments().find("url");
              if (text == nullptr || text->stringValue() == nullptr) {
                return request.answer(NimbrelError("workspace.open needs a string \"url\""));
              }
              auto url = URL::parse(*text->stringValue());
              if (!url || !url->scheme()) {
                return request.answer(NimbrelError("Not a URL: " + *text->stringValue()));
              }
              if (!extensionMayOpen(*url)) {
                return request.answer(
                    NimbrelError("Extensions may open only http, https and mailto URLs, not " +
                                 *text->stringValue()));
              }
              // GIO returns once the application process is started, not
              // when it is done; that still waits, so not on the link's queue.
              std::move(request).answerFromWorker([uri = url->absoluteString()]() -> Result<Value> {
                // The worker has its own copy of the text, since the handler's url may be gone by
                // now.
                auto opened = openURI(uri);
                if (!opened) {
                  return NimbrelError(
                      NimbrelError::Underlying::both("Cannot open " + uri, opened.error()),
                      CallSite::current());
                }
                return Value(true);
              });
            }}}};
}

}  // namespace nimbrel
