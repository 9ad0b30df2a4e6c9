/*
 * Provides the "open" call of the workspace namespace. Its handler reads the "url" argument and
 * sends it one of two ways: a text that looks like a file goes to openFile, which asks FileAccess
 * for permission, and any other must parse as a URL with a scheme that extensionMayOpen accepts.
 * Both ways end in openURI on a worker, which yields true or an error, while bad arguments are
 * answered at once.
 */
#include <memory>
#include <string>
#include <utility>

#include "DesktopNamespaces.h"
#include "Errors/NimbrelError.h"
#include "URL/URL.h"
#include "Workspace/Workspace.h"

namespace nimbrel::cli {

bool extensionMayOpen(const URL& url) {
  const auto scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

namespace {

// A path or file: URL the extension asks to open: it must be a file its
// manifest lists. Checked and opened on the worker queue (links resolved).
bool isFileTarget(const std::string& text) {
  return text.starts_with("/") || text.starts_with("~") || text.starts_with("$") ||
         text.starts_with("file:");
}

void openFile(NamespaceRequest request, std::shared_ptr<const FileAccess> files, std::string text) {
  // The work runs after this function may have returned, so the lambda holds its own copies of the
  // text and the shared pointer.
  std::move(request).answerFromWorker([files, text]() -> Result<Value> {
    std::string path = text;
    if (text.starts_with("file:")) {
      auto url = URL::parse(text);
      if (!url || !url->isFileURL()) return NimbrelError("Not a file URL: " + text);
      path = url->path();
    }
    auto permitted = files->permittedPath(path, "Opening");
    if (!permitted) return permitted.error();
    // Built from the real path that the permission check returned, not from the text asked for, so
    // the application is handed the path that was checked.
    const std::string uri = URL::fileURL(permitted->realPath.string()).absoluteString();
    auto opened = openURI(uri);
    if (!opened) {
      return NimbrelError(NimbrelError::Underlying::both("Cannot open " + uri, opened.error()),
                          CallSite::current());
    }
    return Value(true);
  });
}

}  // namespace

ExtensionNamespace workspaceNamespace(std::shared_ptr<const FileAccess> files) {
  return {"workspace",
          {{"open", [files](NamespaceRequest request) {
              const Value* text = request.arguments().find("url");
              if (text == nullptr || text->stringValue() == nullptr) {
                return request.answer(NimbrelError("workspace.open needs a string \"url\""));
              }
              if (isFileTarget(*text->stringValue())) {
                return openFile(std::move(request), files, *text->stringValue());
              }
              auto url = URL::parse(*text->stringValue());
              if (!url || !url->scheme()) {
                return request.answer(NimbrelError("Not a URL: " + *text->stringValue()));
              }
              // The scheme is tested on the parsed URL, and the worker opens the absoluteString of
              // that same URL rather than the extension's raw text.
              if (!extensionMayOpen(*url)) {
                return request.answer(
                    NimbrelError("Extensions may open only http, https and mailto URLs, not " +
                                 *text->stringValue()));
              }
              // GIO returns once the application process is started, not
              // when it is done; that still waits, so not on the link's queue.
              std::move(request).answerFromWorker([uri = url->absoluteString()]() -> Result<Value> {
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

}  // namespace nimbrel::cli
