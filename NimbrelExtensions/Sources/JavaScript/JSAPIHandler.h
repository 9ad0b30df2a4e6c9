#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Calls/ExtensionCall.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// A later event for an extension's callback: its type and optional data.
struct JSCallbackEvent {
  std::string type;
  std::optional<Value> data;

  bool operator==(const JSCallbackEvent&) const = default;
};

// Native stand-ins for the callback and completion functions an extension
// passes to `__NimbrelAPI__`. Copies share one JavaScript function, kept
// alive while any copy exists. They may be called from any thread, any
// number of times (the completion is meant to be called once; nothing
// enforces it); each call enters the engine and waits while another thread
// runs JavaScript in it. Once their engine is gone they do nothing.
//
// A callback lays a success out in JavaScript as (type, data or null, null)
// and a failure as (null, null, message); a completion as (value, null) and
// (null, message). The message is the error's localized description.
using JSCallback = std::function<void(Result<JSCallbackEvent>)>;
using JSCompletion = std::function<void(Result<Value>)>;

// The native side of `__NimbrelAPI__(namespace, method, arguments, callback,
// callbackInfo, completion)`: the call as one value (with its fresh callback
// id) and the native wrappers of the two functions. Called on the thread
// running JavaScript, inside the engine (calling back into the same engine
// from it is fine; waiting for another thread that enters the engine is a
// deadlock).
using JSAPIHandler =
    std::function<void(ExtensionCall call, JSCallback callback, JSCompletion completion)>;

}  // namespace nimbrel
