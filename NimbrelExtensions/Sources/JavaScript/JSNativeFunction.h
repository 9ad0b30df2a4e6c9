#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace nimbrel::js_detail {

class EngineCore;

// A JavaScript function object backed by a native closure. The object is an
// instance of the engine's function class with `Function.prototype` as its
// prototype, so `typeof`, `call`, `apply` and `bind` behave as for any
// function. The closure lives until the object is collected; then the
// finalizer hands it to the engine, which deletes it when an entry starts or
// ends (or at teardown), never inside the collector.
class NativeFunction {
 public:
  // Runs on the thread running JavaScript, inside an entry. Returns the
  // call's value (null means undefined); never throws into JavaScript.
  using Body = std::function<JSValueRef(JSContextRef context, std::size_t argumentCount,
                                        const JSValueRef arguments[])>;

  // The class every native function of an engine is made from; the caller
  // owns the returned reference.
  static JSClassRef createClass();

  // Makes a function object in `core`'s context; call inside an entry.
  static JSObjectRef make(EngineCore& core, JSContextRef context, Body body);

 private:
  NativeFunction(std::weak_ptr<EngineCore> core, Body body)
      : core_(std::move(core)), body_(std::move(body)) {}

  static JSValueRef callAsFunction(JSContextRef context, JSObjectRef function, JSObjectRef self,
                                   std::size_t argumentCount, const JSValueRef arguments[],
                                   JSValueRef* exception);
  static void finalize(JSObjectRef object);

  std::weak_ptr<EngineCore> core_;
  Body body_;
};

}  // namespace nimbrel::js_detail
