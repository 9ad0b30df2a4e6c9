#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <initializer_list>
#include <memory>

#include "Foundation/Value.h"

namespace nimbrel::js_detail {

class EngineCore;

// Keeps one JavaScript value (meant to be a function) alive for native code
// and calls it on request. Holds the engine weakly: once the engine is gone,
// calls do nothing. Thread-safe; see JSAPIHandler.h for the threading rules.
class JSFunctionHandle {
 public:
  // Protects `function`; construct inside an entry of `core`.
  JSFunctionHandle(EngineCore& core, JSContextRef context, JSValueRef function);
  // Hands the protection back to the engine to drop (never waits).
  ~JSFunctionHandle();
  JSFunctionHandle(const JSFunctionHandle&) = delete;
  JSFunctionHandle& operator=(const JSFunctionHandle&) = delete;

  // Calls the function with `this` the global object and the given values
  // (null pointers pass JavaScript null). An exception is reported, as is a
  // value that is not a function.
  void call(std::initializer_list<const Value*> arguments) const;

 private:
  std::weak_ptr<EngineCore> core_;
  JSValueRef function_;
};

}  // namespace nimbrel::js_detail
