#include "DesktopNamespaces.h"

#include <string>

#include "Desktop/CopyableToClipboard.h"
#include "Errors/NimbrelError.h"
#include "URL/URL.h"
#include "Workspace/Workspace.h"

namespace nimbrel::cli {
namespace {

// The string argument `key`; null when it is missing or not a string.
const std::string* stringArgument(const Dictionary& arguments, const char* key) {
  const Value* value = arguments.find(key);
  return value != nullptr ? value->stringValue() : nullptr;
}

void answerUnknownMethod(std::string_view nameSpace, std::string_view method,
                         const NimbrelAPI::Completion& completion) {
  completion(NimbrelError("Unknown methodName: " + std::string(method) + " in namespace " +
                          std::string(nameSpace)));
}

void copyText(std::string_view method, const Dictionary& arguments,
              const NimbrelAPI::Completion& completion) {
  if (method != "copy") return answerUnknownMethod("clipboard", method, completion);
  const std::string* text = stringArgument(arguments, "text");
  if (text == nullptr) return completion(NimbrelError("clipboard.copy needs a string \"text\""));
  ClipboardText(*text).copyToClipboard();
  completion(Value(true));
}

void openURL(std::string_view method, const Dictionary& arguments,
             const NimbrelAPI::Completion& completion) {
  if (method != "open") return answerUnknownMethod("workspace", method, completion);
  const std::string* text = stringArgument(arguments, "url");
  if (text == nullptr) return completion(NimbrelError("workspace.open needs a string \"url\""));
  auto url = URL::parse(*text);
  if (!url || !url->scheme()) return completion(NimbrelError("Not a URL: " + *text));
  if (!extensionMayOpen(*url)) {
    return completion(
        NimbrelError("Extensions may open only http, https and mailto URLs, not " + *text));
  }
  // The link waits for this answer, so the start is awaited here; GIO
  // returns once the application process is started, not when it is done.
  auto opened = openURI(url->absoluteString());
  if (!opened) {
    return completion(NimbrelError(
        NimbrelError::Underlying::both("Cannot open " + url->absoluteString(), opened.error()),
        CallSite::current()));
  }
  completion(Value(true));
}

}  // namespace

bool extensionMayOpen(const URL& url) {
  const auto scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

void installDesktopNamespaces(NimbrelAPI& api) {
  api.setNamespaceHandler("clipboard", copyText);
  api.setNamespaceHandler("workspace", openURL);
}

}  // namespace nimbrel::cli
