/*
 * Adapts host answers to the extension's functions: each factory returns a closure that owns its
 * function and signature, so it can outlive the call that made it, and passes on one success or
 * failure per invocation.
 */
#include "XPC/XPCCallBridge.h"

#include <utility>

#include "Errors/NimbrelError.h"

namespace nimbrel {
namespace {

// The failures of the call bridge are made on behalf of the package start
// that installed it, and carry its name as their location.
NimbrelError bridgeError(std::string message, std::uint32_t line = __builtin_LINE()) {
  // The default argument is evaluated at the call, so the line is that of the failing branch.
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
        if (error) {
          callback(bridgeError(linkFailureText(*error)));
        } else if (!type) {
          callback(bridgeError("Missing callback type for " + signature));
        } else {
          // Only this invocation's parameters are moved from; the captures are const here, so a
          // repeated event finds the callback and signature intact.
          callback(JSCallbackEvent{std::move(*type), std::move(data)});
        }
      };
}

XPCNimbrelAPIProtocol::DispatchMessageCompletion makeDispatchReply(JSCompletion completion,
                                                                   std::string signature) {
  return [completion = std::move(completion), signature = std::move(signature)](
             std::optional<Value> response, std::optional<Value> error) {
    if (error) {
      completion(bridgeError(linkFailureText(*error)));
    } else if (response) {
      // Presence decides, not content: a response holding false is still a success.
      completion(std::move(*response));
    } else {
      completion(bridgeError("API Error (nil response and error) for " + signature));
    }
  };
}

}  // namespace nimbrel
