#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Foundation/Value.h"

namespace nimbrel {

// The interface of the host app's exported object: what the extension-host
// service may ask of the host app. Implemented by the host app's
// `XPCNimbrelAPI`, called by the service through `XPCNimbrelAPIProxy`.
// Same message rules as `XPCExtensionAPIProtocol`.
class XPCNimbrelAPIProtocol {
 public:
  // The answer of `dispatchMessage`: (response, no error) on success,
  // (no response, failure text) on failure. Called exactly once.
  using DispatchMessageCompletion =
      std::function<void(std::optional<Value> response, std::optional<Value> error)>;

  virtual ~XPCNimbrelAPIProtocol() = default;

  // Sent by the service once per connection, when it stores the host app's
  // proxy. No answer.
  virtual void ping() = 0;

  // One call of the extension: `namespaceName`.`method` with the extension's
  // `arguments` and `callbackInfo` dictionaries, and the fresh `callbackId`
  // that later `callback` messages carry. Answered once through
  // `completion`.
  virtual void dispatchMessage(std::string namespaceName, std::string method, Dictionary arguments,
                               std::string callbackId, Dictionary callbackInfo,
                               DispatchMessageCompletion completion) = 0;
};

}  // namespace nimbrel
