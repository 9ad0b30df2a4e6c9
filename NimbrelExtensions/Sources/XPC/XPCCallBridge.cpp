/*
 * Converts what comes back from the host app into a callback event, a result or a `NimbrelError`,
 * with the call's signature in the text when nothing usable arrived. It also decides on which
 * thread a reference to the API object is dropped.
 */
#include "XPC/XPCCallBridge.h"

#include <utility>

#include "Calls/ExtensionCallFailure.h"
#include "Dispatch/DispatchQueue.h"
#include "Errors/NimbrelError.h"
#include "XPC/XPCExtensionAPI.h"

namespace nimbrel {
namespace {

// The failures of the call bridge are made on behalf of the package start
// that installed it, and carry its name as their location.
NimbrelError bridgeError(std::string message, std::uint32_t line = __builtin_LINE()) {
  // The default argument is evaluated at the call, so the error carries the line of the caller
  // that failed.
  return NimbrelError(std::move(message),
                      CallSite{__FILE__, "initJavaScriptEnvironment(api:entryPoint:)", line});
}

}  // namespace

std::string linkFailureText(const Value& error) {
  const std::string* text = error.stringValue();
  return text != nullptr ? *text : std::string();
}

XPCCallback makeCallbackEntry(JSCallback callback, std::string signature) {
  return
      [callback = std::move(callback), signature = std::move(signature)](
          std::optional<std::string> type, std::optional<Value> data, std::optional<Value> error) {
        // Tested before the type, so an error wins even when a type or data came with it.
        if (error) {
          callback(bridgeError(linkFailureText(*error)));
        } else if (!type) {
          callback(bridgeError("Missing callback type for " + signature));
        } else {
          callback(JSCallbackEvent{std::move(*type), std::move(data)});
        }
      };
}

Result<Value> extensionAnswer(Result<Value> answer, const std::string& signature) {
  if (answer) return answer;
  const auto* failure = answer.error().as<ExtensionCallFailure>();
  // Only this failure code means that no answer came; other failures keep their own description.
  if (failure != nullptr && failure->failureCode() == ExtensionCallFailure::unanswered) {
    return bridgeError("API Error (nil response and error) for " + signature);
  }
  return bridgeError(answer.error().localizedDescription());
}

void releaseOutsideJavaScript(std::shared_ptr<XPCExtensionAPI> object) {
  // The parameter is itself one reference, so a count of 1 means it is the last.
  if (object.use_count() > 1) return;
  DispatchQueue::main().async([object = std::move(object)]() mutable { object.reset(); });
}

}  // namespace nimbrel
