/*
 * Wraps a native closure in a JavaScript function object. The holder made by make() travels as the
 * object's private data, where callAsFunction finds it on a call and finalize finds it on
 * collection.
 */
#include "JavaScript/JSNativeFunction.h"

#include <utility>

#include "JavaScript/JSEngineCore.h"

namespace nimbrel::js_detail {

JSClassRef NativeFunction::createClass() {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "NativeFunction";
  definition.callAsFunction = &NativeFunction::callAsFunction;
  definition.finalize = &NativeFunction::finalize;
  return JSClassCreate(&definition);
}

JSObjectRef NativeFunction::make(EngineCore& core, JSContextRef context, Body body) {
  // Ownership passes to the function object through its private data, and finalize is where it
  // ends.
  auto* native = new NativeFunction(core.weak_from_this(), std::move(body));
  JSObjectRef function = JSObjectMake(context, core.intrinsics.functionClass, native);
  // An object of a custom class does not start with Function.prototype, so without this step call,
  // apply and bind would be missing.
  JSObjectSetPrototype(context, function, core.intrinsics.functionPrototype);
  return function;
}

JSValueRef NativeFunction::callAsFunction(JSContextRef context, JSObjectRef function,
                                          JSObjectRef /*self*/, std::size_t argumentCount,
                                          const JSValueRef arguments[], JSValueRef* /*exception*/) {
  auto* native = static_cast<NativeFunction*>(JSObjectGetPrivate(function));
  JSValueRef result = nullptr;
  if (native != nullptr && native->body_) result = native->body_(context, argumentCount, arguments);
  return result != nullptr ? result : JSValueMakeUndefined(context);
}

void NativeFunction::finalize(JSObjectRef object) {
  auto* native = static_cast<NativeFunction*>(JSObjectGetPrivate(object));
  if (native == nullptr) return;
  // No JavaScriptCore call is allowed here, and the closure's destructor
  // might make one (releasing a wrapper), so deletion waits for the engine.
  if (const auto core = native->core_.lock()) {
    core->deferDelete(native);
  } else {
    // With the engine gone there is no queue left to take the closure, so it is deleted on the
    // spot.
    delete native;
  }
}

}  // namespace nimbrel::js_detail
