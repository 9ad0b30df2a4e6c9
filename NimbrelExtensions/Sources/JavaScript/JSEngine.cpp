/*
 * Runs an extension's JavaScript in one JavaScriptCore context and carries calls across the
 * boundary both ways. Calls from JavaScript arrive in callFromJavaScript, which converts the
 * arguments and gives the installed handler native functions to answer through; calls from native
 * code go through call, which adds a completion function after the converted arguments. Work on
 * the context happens under an Entry on the shared EngineCore, and a null context from it means
 * that nothing may run any more. The API handler and the service control live in the core and are
 * looked up at each call, so replacing them needs no new JavaScript functions.
 */
#include "JavaScript/JSEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "ExtensionsLogging/RecordText.h"
#include "JavaScript/JSEngineCore.h"
#include "JavaScript/JSExceptionReporting.h"
#include "JavaScript/JSFunctionHandle.h"
#include "JavaScript/JSNativeFunction.h"
#include "JavaScript/JSPlainData.h"
#include "JavaScript/JSString.h"
#include "JavaScript/JSValueConverter.h"
#include "Logging/LogHandler.h"

// Exported by JavaScriptCore but declared only in its private headers, which
// the distribution does not ship.
extern "C" {
// The function called with (promise, reason) for each promise rejected
// without a handler, when the pending promise jobs have run.
JS_EXPORT void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef ctx,
                                                            JSObjectRef function,
                                                            JSValueRef* exception);
}

// Exported by JavaScriptCore but declared in none of its shipped headers:
// `VM::drainMicrotasks` runs the promise jobs waiting in the virtual machine,
// as the engine itself does when the outermost call into it returns, and
// needs the engine's lock, which a native function called from JavaScript
// does not hold (the engine drops it around the call); `JSLockHolder` takes
// it for its scope. A context group handle is its virtual machine. The
// holder's real layout is one reference to the machine; it is built in
// room to spare all the same.
namespace JSC {
// Declared only to name the exported member function. The code uses it through a pointer cast from
// a context group handle, never by value, so its size here means nothing.
class VM {
 public:
  void drainMicrotasks();
};
class JSLockHolder {
 public:
  explicit JSLockHolder(VM* vm);
  ~JSLockHolder();

 private:
  void* vm_;
};
}  // namespace JSC

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

using js_detail::EngineCore;
using js_detail::Entry;
using js_detail::JSFunctionHandle;
using js_detail::NativeFunction;
using js_detail::ValueConverter;

// Records and errors carry the operation's name as their function label.
JSObjectRef protectedProperty(JSContextRef context, JSObjectRef object, const char* name) {
  const JSValueRef value =
      JSObjectGetProperty(context, object, js_detail::JSString(name).get(), nullptr);
  precondition(value != nullptr && JSValueIsObject(context, value),
               "JavaScript context without its built-in objects");
  // The result carries one protection, which its holder has to undo. The constructor does so
  // itself for Object and Function, which it needs only while it reads their properties.
  JSValueProtect(context, value);
  return const_cast<JSObjectRef>(value);
}

// Argument values converted for one JavaScript call, protected while held
// in heap memory where the collector does not look.
class ProtectedArguments {
 public:
  explicit ProtectedArguments(JSContextRef context) : context_(context) {}
  ~ProtectedArguments() {
    // Protections are counted, so a value appended twice was protected twice and is released twice
    // here. A copy of this object would release them once more, which is why copying is deleted.
    for (const JSValueRef value : values_) JSValueUnprotect(context_, value);
  }
  ProtectedArguments(const ProtectedArguments&) = delete;
  ProtectedArguments& operator=(const ProtectedArguments&) = delete;

  void reserve(std::size_t count) { values_.reserve(count); }
  void append(JSValueRef value) {
    // Protected as soon as it arrives: converting the next argument can allocate and so start a
    // collection, which would not find a value held only in the vector.
    JSValueProtect(context_, value);
    values_.push_back(value);
  }
  std::size_t size() const { return values_.size(); }
  const JSValueRef* data() const { return values_.data(); }

 private:
  JSContextRef context_;
  std::vector<JSValueRef> values_;
};

JSCallback makeCallback(EngineCore& core, JSContextRef context, JSValueRef function) {
  if (js_detail::isNullish(context, function)) return {};
  // std::function needs a closure it can copy, so the handle sits behind a shared pointer, and
  // copies of the callback refer to the same handle.
  auto handle = std::make_shared<const JSFunctionHandle>(core, context, function);
  return [handle = std::move(handle)](const Result<JSCallbackEvent>& result) {
    if (result.ok()) {
      const Value type(result->type);
      // An event of type "tick" without data, for example, calls the function with ("tick", null,
      // null). The pointers refer to locals and to the result, which last until the call returns.
      handle->call({&type, result->data ? &*result->data : nullptr, nullptr});
    } else {
      const Value message(result.error().localizedDescription());
      handle->call({nullptr, nullptr, &message});
    }
  };
}

JSCompletion makeCompletion(EngineCore& core, JSContextRef context, JSValueRef function,
                            const ExtensionCall& call) {
  if (js_detail::isNullish(context, function)) {
    // The text is made now, while the call is at hand, and only when the
    // record can be written at all.
    std::optional<std::string> signature;
    if (logger->handler().writes(Logger::Level::debug)) signature = callRecord(call);
    return [signature = std::move(signature)](const Result<Value>&) {
      if (!signature) return;
      logger->debug("No JS completion handler defined for: " + *signature, std::nullopt,
                    labelled("setAPIHandler(handler:)"));
    };
  }
  auto handle = std::make_shared<const JSFunctionHandle>(core, context, function);
  return [handle = std::move(handle)](const Result<Value>& result) {
    if (result.ok()) {
      handle->call({&*result, nullptr});
    } else {
      const Value message(result.error().localizedDescription());
      handle->call({nullptr, &message});
    }
  };
}

// The body of `__NimbrelAPI__`.
JSValueRef callFromJavaScript(EngineCore& core, std::size_t argumentCount,
                              const JSValueRef arguments[]) {
  // JavaScript that calls in here is already running inside an entry on this thread, so this one
  // nests in it.
  const Entry entry(core);
  JSGlobalContextRef context = entry.context();
  if (context == nullptr) return nullptr;
  const auto argument = [&](std::size_t index) {
    // Lets the code below read all six positions whatever the caller passed. With two arguments,
    // argument(5) is undefined, so makeCompletion picks the completion that only logs.
    return index < argumentCount ? arguments[index] : JSValueMakeUndefined(context);
  };
  ValueConverter converter(context, core);
  ExtensionCall call;
  call.nameSpace = converter.toString(argument(0)).value_or("");
  call.method = converter.toString(argument(1)).value_or("");
  Result<Dictionary> callArguments = converter.toDictionary(argument(2));
  // callbackInfo is converted only once the arguments were, so a refused call has a single error
  // to report: that of the arguments if they failed, else that of callbackInfo.
  Result<Dictionary> callbackInfo =
      callArguments ? converter.toDictionary(argument(4)) : Result<Dictionary>(Dictionary{});
  if (!callArguments || !callbackInfo) {
    // Refused whole rather than sent with parts missing; the caller hears
    // why through its completion.
    const Error error = callArguments ? callbackInfo.error() : callArguments.error();
    logger->warning("Call from JS refused: " + call.nameSpace + "." + call.method + ": " +
                        error.localizedDescription(),
                    std::nullopt, labelled("setAPIHandler(handler:)"));
    // Runs the completion before __NimbrelAPI__ returns, so the calling JavaScript can see its
    // completion called while it is still inside the call. The callback at position 3 is not
    // wrapped on this path.
    makeCompletion(core, context, argument(5), call)(error);
    return nullptr;
  }
  call.arguments = std::move(callArguments).value();
  call.callbackInfo = std::move(callbackInfo).value();
  call.callbackId = ExtensionCall::newCallbackId();
  if (logger->handler().writes(Logger::Level::debug)) {
    logger->debug("Call from JS: " + callRecord(call), std::nullopt,
                  labelled("setAPIHandler(handler:)"));
  }

  JSCallback callback = makeCallback(core, context, argument(3));
  // Has to come before the call is moved into the handler below, because makeCompletion may build
  // its log text from it.
  JSCompletion completion = makeCompletion(core, context, argument(5), call);
  // The local copy keeps the handler alive until it returns, even if it installs another one
  // through setAPIHandler while it runs.
  const std::shared_ptr<const JSAPIHandler> handler = core.apiHandler;
  if (handler && *handler) (*handler)(std::move(call), std::move(callback), std::move(completion));
  return nullptr;
}

// The object lent to the API file as `__NimbrelService__`: each function
// converts its arguments and calls the engine's service control.
JSObjectRef makeServiceControlObject(EngineCore& core, JSContextRef context) {
  using Operation =
      void (*)(JSServiceControl&, EngineCore&, JSContextRef, std::size_t, const JSValueRef[]);
  struct ControlFunction {
    const char* name;
    Operation operation;
  };
  // The lambdas capture nothing and so convert to plain function pointers. That lets one static
  // table serve every engine, with the engine and its control passed in on each call.
  static const ControlFunction functions[] = {
      {"console",
       [](JSServiceControl& control, EngineCore& engine, JSContextRef here, std::size_t count,
          const JSValueRef values[]) {
         ValueConverter converter(here, engine);
         // When the conversion yields no string, the level falls back to "log" and the message to
         // an empty text.
         control.console(converter.toString(count > 0 ? values[0] : nullptr).value_or("log"),
                         converter.toString(count > 1 ? values[1] : nullptr).value_or(""));
       }},
      {"error",
       [](JSServiceControl& control, EngineCore& engine, JSContextRef here, std::size_t count,
          const JSValueRef values[]) {
         ValueConverter converter(here, engine);
         control.reportError(converter.toString(count > 0 ? values[0] : nullptr).value_or(""));
       }},
      {"setTimer",
       [](JSServiceControl& control, EngineCore& engine, JSContextRef here, std::size_t count,
          const JSValueRef values[]) {
         // Four values are read below, so a shorter list has to leave here first.
         if (count < 4 || js_detail::isNullish(here, values[3])) return;
         const double id = JSValueToNumber(here, values[0], nullptr);
         const double delay = JSValueToNumber(here, values[1], nullptr);
         // NaN and the infinities become 0, since they have no integer value to cast to. A delay
         // of "abc" converts to NaN and is passed on as 0, while an id of 7.9 is cut to 7.
         control.setTimer(static_cast<std::int64_t>(std::isfinite(id) ? id : 0),
                          std::isfinite(delay) ? delay : 0, JSValueToBoolean(here, values[2]),
                          makeCallback(engine, here, values[3]));
       }},
      {"running",
       [](JSServiceControl&, EngineCore& engine, JSContextRef here, std::size_t count,
          const JSValueRef values[]) {
         ValueConverter converter(here, engine);
         // Kept in the core instead of going to the control. The rejection handler set up in the
         // constructor reads it to name the code whose promise failed.
         engine.runningHandler = converter.toString(count > 0 ? values[0] : nullptr).value_or("");
       }},
      {"clearTimer",
       [](JSServiceControl& control, EngineCore&, JSContextRef here, std::size_t count,
          const JSValueRef values[]) {
         const double id = count > 0 ? JSValueToNumber(here, values[0], nullptr) : 0;
         control.clearTimer(static_cast<std::int64_t>(std::isfinite(id) ? id : 0));
       }},
  };
  JSObjectRef object = JSObjectMake(context, nullptr, nullptr);
  EngineCore* engine = &core;  // the functions only run while the context exists
  for (const ControlFunction& entry : functions) {
    // The function and the object are held only by locals here, which is enough because the
    // collector scans the stack. Once the property is set, the object keeps the function alive.
    JSObjectRef function = NativeFunction::make(
        core, context,
        [engine, operation = entry.operation](JSContextRef innerContext, std::size_t count,
                                              const JSValueRef values[]) -> JSValueRef {
          const Entry inner(*engine);
          if (inner.context() == nullptr) return nullptr;
          // Locked for the length of one operation, so the control cannot be destroyed in the
          // middle of it. All five functions pass this test, so "running" records no name either
          // while there is no control.
          const std::shared_ptr<JSServiceControl> control = engine->serviceControl.lock();
          if (control) operation(*control, *engine, innerContext, count, values);
          return nullptr;
        });
    // Read-only and not deletable, so JavaScript that holds the object cannot swap one of its
    // functions for another.
    JSObjectSetProperty(context, object, js_detail::JSString(entry.name).get(), function,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, nullptr);
  }
  return object;
}

}  // namespace

// Members are initialized in the order the class declares them, and jsVM_ reads machineThread_, so
// the thread has to stay declared before it. A null machineThread_ at that point makes the group
// on the calling thread.
JSEngine::JSEngine(JSLimits limits, std::shared_ptr<JSMachineThread> machineThread)
    : machineThread_(machineThread ? std::move(machineThread) : JSMachineThread::start()),
      jsVM_(machineThread_ ? machineThread_->makeGroup() : JSContextGroupCreate()),
      core_(std::make_shared<EngineCore>()) {
  core_->limits = limits;
  JSGlobalContextRef context = JSGlobalContextCreateInGroup(jsVM_, nullptr);
  {
    const Entry entry(*core_);
    JSObjectRef global = JSContextGetGlobalObject(context);
    // Looked up before any script has run in the context, so a script that later replaces
    // Object.keys or Object.defineProperty does not change the functions the core holds.
    JSObjectRef objectConstructor = protectedProperty(context, global, "Object");
    JSObjectRef functionConstructor = protectedProperty(context, global, "Function");
    auto& intrinsics = core_->intrinsics;
    intrinsics.objectPrototype = protectedProperty(context, objectConstructor, "prototype");
    intrinsics.objectKeys = protectedProperty(context, objectConstructor, "keys");
    intrinsics.defineProperty = protectedProperty(context, objectConstructor, "defineProperty");
    intrinsics.functionPrototype = protectedProperty(context, functionConstructor, "prototype");
    intrinsics.functionClass = NativeFunction::createClass();
    intrinsics.plainData = js_detail::makePlainDataFunction(context);
    // The prototypes and functions taken from the two constructors have protections of their own,
    // so these can be let go.
    JSValueUnprotect(context, objectConstructor);
    JSValueUnprotect(context, functionConstructor);
    // Published only after the intrinsics are filled in, so the core does not hold a context while
    // its prototypes and function class are still missing.
    core_->context = context;
    // Rejections without a handler are reported like thrown exceptions.
    JSObjectRef onRejection = NativeFunction::make(
        *core_, context,
        [](JSContextRef innerContext, std::size_t argumentCount, const JSValueRef values[]) {
          // The engine passes (promise, reason), so the reason is the second value; undefined
          // takes its place if it is absent.
          JSErrorReport report = js_detail::errorReport(
              innerContext, argumentCount > 1 ? values[1] : JSValueMakeUndefined(innerContext));
          // Named after the handler the API file last entered: the code
          // whose microtasks just ran.
          const EngineCore* running = EngineCore::current();
          // With runningHandler "h" and a report message "boom" the text becomes "Unhandled
          // promise rejection in h: boom"; without a name the " in h" part is left out.
          const std::string handler = running != nullptr && !running->runningHandler.empty()
                                          ? " in " + running->runningHandler
                                          : std::string();
          report.message = "Unhandled promise rejection" + handler + ": " + report.message;
          js_detail::reportError(report);
          return JSValueRef{nullptr};
        });
    JSValueRef exception = nullptr;
    JSGlobalContextSetUnhandledRejectionCallback(context, onRejection, &exception);
    // The limit only takes effect once the group has a context.
    core_->armWatchdog(jsVM_);
  }
  logger->info("Init", std::nullopt, labelled("init()"));
}

JSEngine::~JSEngine() {
  // Done in the body because members are destroyed only after it: machineThread_ is still held
  // while the context and the group are released.
  js_detail::EngineTeardown::run(*core_, jsVM_);
  logger->info("Deinit", std::nullopt, labelled("deinit"));
}

bool JSEngine::setSource(std::string_view source, std::string_view url) {
  const Entry entry(*core_);
  JSGlobalContextRef context = entry.context();
  if (context == nullptr) return false;
  const js_detail::JSString script(source);
  const std::optional<js_detail::JSString> sourceURL =
      url.empty() ? std::nullopt : std::optional<js_detail::JSString>(std::in_place, url);
  JSValueRef exception = nullptr;
  // The 1 is the number given to the first line of the source, so the locations in exception
  // reports count from one.
  JSEvaluateScript(context, script.get(), nullptr, sourceURL ? sourceURL->get() : nullptr, 1,
                   &exception);
  if (exception != nullptr) js_detail::reportException(context, exception);
  // Both tests are needed: a script can finish without an exception although another thread asked
  // the engine to stop in the meantime.
  return exception == nullptr && !core_->isStopped();
}

void JSEngine::setErrorHandler(std::function<void(const JSErrorReport&)> handler) {
  const Entry entry(*core_);
  core_->errorHandler = std::move(handler);
}

bool JSEngine::checkHeap(bool force) {
  const Entry entry(*core_);
  // A stopped engine gives no context and is not measured again. The result is read after the
  // check, so a stop caused by this very measurement already counts.
  if (JSGlobalContextRef context = entry.context()) core_->checkHeap(context, force);
  return !core_->isStopped();
}

std::optional<JSStop> JSEngine::stop() const {
  // Takes no Entry, so asking does not wait for JavaScript running on another thread. The reason
  // is read only once isStopped has said that there is one.
  if (!core_->isStopped()) return std::nullopt;
  return core_->stop;
}

void JSEngine::requestStop(JSStopReason reason, std::string message) {
  // Must not take an Entry: that would wait for the very JavaScript this is meant to end.
  core_->requestStop(reason, std::move(message));
}

std::uint64_t JSEngine::heapReading() const { return core_->heapReading(); }

void JSEngine::setAPIHandler(JSAPIHandler handler) {
  const Entry entry(*core_);
  JSGlobalContextRef context = entry.context();
  if (context == nullptr) return;
  core_->apiHandler = std::make_shared<const JSAPIHandler>(std::move(handler));
  EngineCore* core = core_.get();  // the function only runs while the context exists
  JSObjectRef function = NativeFunction::make(
      *core_, context,
      [core](JSContextRef, std::size_t argumentCount, const JSValueRef arguments[]) {
        return callFromJavaScript(*core, argumentCount, arguments);
      });
  JSValueRef exception = nullptr;
  JSObjectSetProperty(context, JSContextGetGlobalObject(context), core_->apiFunctionName.get(),
                      function, kJSPropertyAttributeNone, &exception);
  if (exception != nullptr) js_detail::reportException(context, exception);
}

bool JSEngine::evaluateAPIFile(std::string_view source, std::string_view url) {
  {
    const Entry entry(*core_);
    JSGlobalContextRef context = entry.context();
    if (context == nullptr) return false;
    // Hidden from enumeration, so a file that lists the global's keys does not meet it. It is not
    // marked DontDelete, because the deletion after the evaluation depends on that.
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), core_->serviceControlName.get(),
                        makeServiceControlObject(*core_, context), kJSPropertyAttributeDontEnum,
                        nullptr);
    core_->apiURL = std::string(url);
  }
  const bool evaluated = setSource(source, url);
  // Gone before any other code runs, whatever the file did with it.
  const Entry entry(*core_);
  // If the file's run stopped the engine there is no context here, and the deletion is skipped, as
  // no later code can run to see the object. The result was taken before this and stays as it was.
  if (JSGlobalContextRef context = entry.context()) {
    JSObjectDeleteProperty(context, JSContextGetGlobalObject(context),
                           core_->serviceControlName.get(), nullptr);
  }
  return evaluated;
}

void JSEngine::runInOneEntry(const std::function<void(const std::function<void()>& settle)>& work) {
  const Entry entry(*core_);
  JSGlobalContextRef context = entry.context();
  if (context == nullptr) {
    work([] {});
    return;
  }
  JSContextGroupRef group = JSContextGetGroup(context);
  // Made per batch and collected like any function; its body runs only in
  // the call below.
  JSObjectRef function = NativeFunction::make(
      *core_, context, [&work, group](JSContextRef, std::size_t, const JSValueRef[]) -> JSValueRef {
        // With pieces A and B, a settle after A runs A's promise jobs before B starts. Without it
        // they would wait for the outer call to return and so run after B.
        work([group] {
          auto* vm = reinterpret_cast<JSC::VM*>(const_cast<OpaqueJSContextGroup*>(group));
          alignas(std::max_align_t) unsigned char room[64];
          // Built in place, so nothing destroys it automatically. The explicit destructor call
          // below gives the lock back after each drain, instead of keeping it while the next piece
          // of work runs.
          auto* holder = new (room) JSC::JSLockHolder(vm);
          vm->drainMicrotasks();
          holder->~JSLockHolder();
        });
        return nullptr;
      });
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context, function, nullptr, 0, nullptr, &exception);
}

void JSEngine::setServiceControl(std::weak_ptr<JSServiceControl> control) {
  const Entry entry(*core_);
  core_->serviceControl = std::move(control);
}

std::optional<Value> JSEngine::call(std::string_view object, std::string_view function,
                                    const Value::Array& arguments, JSCompletion completion) {
  // Tested first because the text describes all the arguments, which would be wasted effort on
  // each call when no debug record is written.
  if (logger->handler().writes(Logger::Level::debug)) {
    std::string callText;
    callText.append("Call to JS: ").append(object).append(".").append(function).append("(");
    callText.append(recordDescription(arguments)).append(")");
    logger->debug(callText, std::nullopt, labelled("call(_:_:_:_:)"));
  }

  const Entry entry(*core_);
  JSGlobalContextRef context = entry.context();
  // A stopped engine runs nothing more.
  if (context == nullptr) return std::nullopt;
  EngineCore* core = core_.get();  // the function only runs while the context exists
  JSObjectRef done = NativeFunction::make(
      *core_, context,
      [core, completion = std::move(completion)](JSContextRef, std::size_t argumentCount,
                                                 const JSValueRef values[]) -> JSValueRef {
        // JavaScript may keep this function and call it long after the outer call has returned and
        // its entry has ended, so it enters the engine itself.
        const Entry inner(*core);
        JSGlobalContextRef innerContext = inner.context();
        if (innerContext == nullptr || !completion) return nullptr;
        const JSValueRef result = argumentCount > 0 ? values[0] : nullptr;
        const JSValueRef error = argumentCount > 1 ? values[1] : nullptr;
        ValueConverter converter(innerContext, *core);
        // The error is looked at first, so done(5, "x") is a failure and the 5 is dropped. done()
        // leaves both values null and completes with an empty Value.
        if (!js_detail::isNullish(innerContext, error)) {
          completion(
              NimbrelError(converter.toString(error).value_or(""), labelled("call(_:_:_:_:)")));
        } else if (js_detail::isNullish(innerContext, result)) {
          completion(Value());
        } else {
          completion(converter.toValue(result));
        }
        return nullptr;
      });

  ValueConverter converter(context, *core_);
  ProtectedArguments values(context);
  // One more than the arguments, for the completion function, which goes last: with two arguments
  // the method gets three, and the function is at index 2.
  values.reserve(arguments.size() + 1);
  for (const Value& argument : arguments) values.append(converter.toJS(argument));
  values.append(done);

  JSValueRef exception = nullptr;
  // Finds only properties of the global object. A script that declares the object with a top-level
  // let, const or class creates no such property, so this lookup would give undefined.
  const JSValueRef holder = JSObjectGetProperty(context, JSContextGetGlobalObject(context),
                                                js_detail::JSString(object).get(), &exception);
  // Converting undefined or null to an object throws, so a missing global ends up in exception as
  // a TypeError. Each step runs only if the one before it succeeded, which keeps the first
  // exception as the one reported.
  JSObjectRef holderObject =
      exception == nullptr ? JSValueToObject(context, holder, &exception) : nullptr;
  const JSValueRef method =
      exception == nullptr ? JSObjectGetProperty(context, holderObject,
                                                 js_detail::JSString(function).get(), &exception)
                           : nullptr;
  if (exception != nullptr) {
    js_detail::reportException(context, exception);
    return std::nullopt;
  }
  // A missing method is no exception in JavaScript, it merely reads as undefined, so the error is
  // worded here, for example "TypeError: A.b is not a function". The object test comes first
  // because the cast is valid only for objects.
  if (!JSValueIsObject(context, method) ||
      !JSObjectIsFunction(context, const_cast<JSObjectRef>(method))) {
    js_detail::reportExceptionText("TypeError: " + std::string(object) + "." +
                                   std::string(function) + " is not a function");
    return std::nullopt;
  }
  const JSValueRef result = JSObjectCallAsFunction(
      context, const_cast<JSObjectRef>(method), nullptr, values.size(), values.data(), &exception);
  if (exception != nullptr) {
    js_detail::reportException(context, exception);
    return std::nullopt;
  }
  // Only undefined counts as no result. A method that returns null goes on to the conversion and
  // gives the caller a value.
  if (result == nullptr || JSValueIsUndefined(context, result)) return std::nullopt;
  Result<Value> converted = converter.toValue(result);
  if (!converted) {
    js_detail::reportExceptionText("RangeError: " + converted.error().localizedDescription());
    return std::nullopt;
  }
  return std::move(converted).value();
}

}  // namespace nimbrel
