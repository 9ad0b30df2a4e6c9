#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Calls/ExtensionCall.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// The interface of the host app's exported object: what the extension-host
// service may ask of the host app. Implemented by the host app's
// `XPCNimbrelAPI`, called by the service through `XPCNimbrelAPIProxy`.
// Same message rules as `XPCExtensionAPIProtocol`.
class XPCNimbrelAPIProtocol {
 public:
  // The answer of `dispatchMessage`: the response on success; on failure an
  // error whose localized description is the failure text (the service
  // reads it as an `ExtensionCallFailure`). Called exactly once, possibly
  // later and from any thread.
  using DispatchMessageCompletion = std::function<void(Result<Value> answer)>;

  virtual ~XPCNimbrelAPIProtocol() = default;

  // Sent by the service once per connection, when it stores the host app's
  // proxy. No answer.
  virtual void ping() = 0;

  // One call of the extension, as the engine made it (namespace, method,
  // arguments, the fresh callback id that later `callback` messages carry,
  // callback info). Answered once through `completion`.
  virtual void dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) = 0;
};

}  // namespace nimbrel
