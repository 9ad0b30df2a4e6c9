/*
 * Lets native code keep a JavaScript function and call it later. The constructor protects the
 * value from the collector, and the destructor queues the matching unprotect on the engine if that
 * still exists. A call locks the weak engine pointer, enters the engine, converts the arguments
 * and reports what the function throws.
 */
#include "JavaScript/JSFunctionHandle.h"

#include <array>

#include "Foundation/Precondition.h"
#include "JavaScript/JSEngineCore.h"
#include "JavaScript/JSExceptionReporting.h"
#include "JavaScript/JSValueConverter.h"

namespace nimbrel::js_detail {
namespace {
constexpr std::size_t kMaximumArguments = 4;
}  // namespace

JSFunctionHandle::JSFunctionHandle(EngineCore& core, JSContextRef context, JSValueRef function)
    : core_(core.weak_from_this()), function_(function) {
  JSValueProtect(context, function_);
}

JSFunctionHandle::~JSFunctionHandle() {
  if (const auto core = core_.lock()) core->deferUnprotect(function_);
}

void JSFunctionHandle::call(std::initializer_list<const Value*> arguments) const {
  // The loop below writes one slot per argument into a fixed array of four, so a fifth would land
  // past its end.
  precondition(arguments.size() <= kMaximumArguments, "too many arguments for a JS callback");
  const auto core = core_.lock();
  if (!core) return;
  // Held until the report is done, so the engine's teardown on another thread waits for the whole
  // call.
  const Entry entry(*core);
  JSGlobalContextRef context = entry.context();
  if (context == nullptr) return;

  ValueConverter converter(context, *core);
  if (!JSValueIsObject(context, function_) ||
      !JSObjectIsFunction(context, const_cast<JSObjectRef>(function_))) {
    reportExceptionText("TypeError: " + converter.toString(function_).value_or("") +
                        " is not a function");
    return;
  }
  // The converted values stay on this stack, where the collector finds them.
  std::array<JSValueRef, kMaximumArguments> values{};
  std::size_t count = 0;
  for (const Value* argument : arguments) {
    values[count++] = argument != nullptr ? converter.toJS(*argument) : JSValueMakeNull(context);
  }
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context, const_cast<JSObjectRef>(function_), nullptr, count, values.data(),
                         &exception);
  if (exception != nullptr) reportException(context, exception);
}

}  // namespace nimbrel::js_detail
