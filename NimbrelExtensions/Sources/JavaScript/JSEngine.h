#pragma once

#include <JavaScriptCore/JSBase.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "JavaScript/JSAPIHandler.h"
#include "JavaScript/JSErrorReport.h"
#include "JavaScript/JSLimits.h"
#include "JavaScript/JSMachineThread.h"
#include "JavaScript/JSServiceControl.h"
#include "JavaScript/JavaScriptEnvironment.h"

namespace nimbrel {

namespace js_detail {
class EngineCore;
}  // namespace js_detail

// One JavaScript virtual machine (a JavaScriptCore context group) with one
// global context, where an extension's JavaScript runs. Owned by the
// service's per-connection object; neither copyable nor movable.
//
// Threads: every operation runs on the calling thread, and the engine may be
// entered from several threads; entries wait for each other (one lock per
// engine, besides JavaScriptCore's own). The virtual machine is made on a
// thread that ends after it (JSMachineThread). Pending promise jobs run when the outermost
// JavaScriptCore call of an entry returns, so a promise settled during an
// evaluation has run its reactions when the evaluation returns.
//
// Failures: every uncaught JavaScript exception (of an evaluation, a call, a
// conversion, a native-to-JavaScript callback, a promise rejected with no
// handler) is logged at warning level as "JavaScript exception: " plus its
// location and string conversion (JSErrorReport::description), and handed
// to the error handler; the interrupted work yields nothing and the engine
// stays usable.
//
// Limits: a watchdog looks at every stretch of JavaScript after each tick
// of its thread's processor time (`JSLimits::watchdogTick`): it ends a
// stretch that runs longer than `JSLimits::executionTimeLimit`, one whose
// heap is over `JSLimits::heapLimit`, and one whose engine was asked to stop
// from another thread (`requestStop`). The heap is measured afresh (after an
// eden collection) whenever the process's resident memory grew by
// `JSLimits::heapMeasureStep`, both at those ticks and in `checkHeap`
// between stretches, so its figure is never much more than a step stale.
// The engine then stops for good: `stop()` tells why, and every later entry
// does nothing.
//
// Values cross the boundary as property-list values; see
// js_detail::ValueConverter (JSValueConverter.h) for the exact rules.
class JSEngine {
 public:
  // Makes the virtual machine (on `machineThread`, else on a thread of its
  // own; on the calling thread when no thread can be started) and the
  // context, arms the watchdog with `limits`; logs "Init".
  explicit JSEngine(JSLimits limits = {}, std::shared_ptr<JSMachineThread> machineThread = nullptr);
  // Waits for entries running on other threads, then releases the context
  // and the virtual machine and ends the machine's thread; logs "Deinit". Wrappers still held by
  // native code do nothing from then on. Must not run inside a call into this engine's JavaScript
  // (stops the process).
  ~JSEngine();
  JSEngine(const JSEngine&) = delete;
  JSEngine& operator=(const JSEngine&) = delete;

  // Evaluates `source` as a script whose source URL is `url` (none when
  // empty), discarding its value. False when it threw (the exception is
  // reported) or the engine has stopped.
  bool setSource(std::string_view source, std::string_view url);

  // Receives the report of every uncaught exception, after its record; runs
  // on the thread running JavaScript, inside the engine. Replaces any
  // earlier handler. Set it before running JavaScript.
  void setErrorHandler(std::function<void(const JSErrorReport&)> handler);

  // Measures the heap, when the last measurement is older than
  // `JSLimits::heapCheckInterval` (or `force`), and stops the engine when it
  // is over the limit. Call between stretches of JavaScript (the owner's
  // return to its event loop). Returns whether the engine still runs.
  bool checkHeap(bool force = false);

  // Why the engine stopped; nothing while it runs. Any thread.
  std::optional<JSStop> stop() const;

  // Stops the engine for good with `reason` and `message`, unless it has
  // stopped already: JavaScript running on another thread ends within a
  // watchdog tick of its processor time (never, when the engine has no
  // time limit), and nothing runs after. Any thread; does not wait.
  void requestStop(JSStopReason reason, std::string message);

  // The heap's size at its last reading, in bytes (0 before the first).
  // Any thread.
  std::uint64_t heapReading() const;

  // Installs the global function `__NimbrelAPI__` (writable, enumerable,
  // configurable), through which JavaScript calls `handler`; replaces any
  // earlier handler, also for functions installed before that JavaScript
  // kept. The function converts its six arguments (namespace and method
  // with String(), arguments and callbackInfo as dictionaries, empty when
  // they are not objects; missing arguments count as undefined) into one
  // `ExtensionCall` with a fresh callback id, logs "Call from JS: " plus the
  // call signature at debug level (the text is only made when a debug record
  // is written), hands the call and native wrappers of the callback and
  // completion to the handler and returns undefined at once. An undefined or
  // null callback becomes an empty function (so the handler keeps nothing
  // for it); an undefined or null completion one that drops them with the
  // debug record "No JS completion handler defined for: " plus the signature.
  // A call whose arguments or callbackInfo cannot be converted whole (a
  // cycle, nesting or size past the converter's limits) never reaches the
  // handler: its completion gets the error naming the limit at once, and a
  // warning "Call from JS refused: " plus namespace, method and the error
  // is logged.
  void setAPIHandler(JSAPIHandler handler);

  // Evaluates the API file as `setSource` does, with the global
  // `__NimbrelService__` defined while it runs and deleted again before
  // this returns (whatever the file did): an object of five functions,
  // console(level, message), error(message), setTimer(id, delay, repeat,
  // fire), clearTimer(id) and running(handler), the last naming the handler
  // whose code runs from then on in a stop for running too long ("stopped:
  // <handler> ran N s without yielding"), the others reaching the service
  // control (arguments
  // converted with String(), Number() and Boolean(); a nullish `fire` arms
  // nothing). The file keeps the object in its closure; code evaluated
  // later never sees it. False as for `setSource`.
  bool evaluateAPIFile(std::string_view source, std::string_view url);

  // Where the control object's calls go; held weakly (calls do nothing once
  // it is gone, or before one is set). Replaces any earlier one, also for
  // objects the API file kept.
  void setServiceControl(std::weak_ptr<JSServiceControl> control);

  // Calls the global `object`'s method `function` as a plain function
  // (`this` is the global object) with `arguments` followed by a function
  // (result, error) that completes `completion`: a failure (NimbrelError
  // with String(error)) when error is neither undefined nor null, else a
  // success with the converted result (null for undefined). `completion`
  // runs each time JavaScript calls that function (never, once or more), on
  // the thread running JavaScript, inside the engine; it is destroyed some
  // time after JavaScript drops the function, at the latest with the engine.
  // Logs "Call to JS: " plus object, ".", function and the argument list at
  // debug level. Returns the converted value the call returned; nothing when
  // it returned undefined, threw, or the method is missing (then the
  // exception is logged and `completion` never runs), or when the value
  // cannot be converted (reported as a RangeError exception). A result
  // handed to the function that cannot be converted reaches `completion` as
  // the conversion's failure.
  std::optional<Value> call(std::string_view object, std::string_view function,
                            const Value::Array& arguments, JSCompletion completion);

  // Runs `work` inside one call into JavaScript, on the calling thread: the
  // JavaScript it runs through this engine (completions and callbacks of
  // wrappers, `call`, `setSource`) runs nested in that call, so the engine
  // enters once (its watchdog starts its clock once) however much `work`
  // runs. `work` calls `settle` after each piece of JavaScript to run the
  // promise jobs it left, as the engine does when a call of its own returns,
  // so jobs run in the same order as with one call per piece. The whole of
  // `work` is one stretch for the execution time limit: keep it short. When
  // the engine has stopped, `work` runs outside JavaScript (its pieces then
  // do nothing).
  void runInOneEntry(const std::function<void(const std::function<void()>& settle)>& work);

  // Starts the extension: calls `NimbrelExtension.init(environment, done)`
  // with the environment as a plain object {nimbrelVersion}, through `call`.
  // `completion` gets a success (the result is dropped) or the failure for
  // each call of `done`; it never runs when `init` is missing or throws
  // first, or when `done` is never called.
  void initializeEnvironment(const JavaScriptEnvironment& environment,
                             std::function<void(Result<void>)> completion);

 private:
  // Where the virtual machine was made; let go after its release, in the
  // destructor's body.
  std::shared_ptr<JSMachineThread> machineThread_;
  JSContextGroupRef jsVM_ = nullptr;
  // Holds the context; shared weakly with wrappers and native functions.
  std::shared_ptr<js_detail::EngineCore> core_;
};

}  // namespace nimbrel
