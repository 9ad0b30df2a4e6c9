#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "JavaScript/JSAPIHandler.h"
#include "JavaScript/JSErrorReport.h"
#include "JavaScript/JSLimits.h"
#include "JavaScript/JSServiceControl.h"
#include "JavaScript/JSString.h"

namespace nimbrel::js_detail {

class NativeFunction;

// A recursive lock whose waiters sleep in a condition-variable wait. The
// collector of JavaScriptCore suspends every thread that ever entered the
// virtual machine with a signal and waits for each to acknowledge; a thread
// blocked in a plain mutex wait gets that signal late or, under the thread
// sanitizer (which defers signals outside calls it knows to block), never,
// while the thread it waits for sits in the collection. A condition-variable
// wait counts as blocking everywhere.
class EngineLock {
 public:
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  int count_ = 0;
};

// What an engine shares with the native objects that may outlive it: the
// function wrappers handed to API handlers and the closures behind native
// JavaScript functions. The engine owns it; everything else holds it weakly
// (or, for code that only runs inside JavaScript of this context, by plain
// pointer).
//
// Every use of the context goes through an `Entry`, which holds `mutex`.
// JavaScriptCore's own API lock already serialises single calls; the mutex
// additionally keeps multi-step work (a conversion, a call with its
// arguments) in one piece and lets the engine's destructor wait for wrappers
// running on other threads before it releases the context. The lock order is
// always this mutex, then JavaScriptCore's lock.
class EngineCore : public std::enable_shared_from_this<EngineCore> {
 public:
  EngineCore() = default;
  EngineCore(const EngineCore&) = delete;
  EngineCore& operator=(const EngineCore&) = delete;

  // Values taken from the fresh context before any script ran, so scripts
  // that replace `Object.keys` and the like do not change conversions.
  // Protected for the life of the context. Written once during engine
  // construction, read-only afterwards.
  struct Intrinsics {
    JSObjectRef objectPrototype = nullptr;
    JSObjectRef functionPrototype = nullptr;
    JSObjectRef objectKeys = nullptr;
    JSObjectRef defineProperty = nullptr;
    // The copying function of the bulk road (JSPlainData.h); may be null.
    JSObjectRef plainData = nullptr;
    JSClassRef functionClass = nullptr;
  };

  // Drops the protection of `value` when the running outermost entry ends,
  // or else when the next one starts. Safe
  // from any thread, also from inside finalizers; never waits for the engine
  // (a wrapper released on a thread that another thread's JavaScript is
  // waiting for must not deadlock).
  void deferUnprotect(JSValueRef value);
  // Deletes `function` at the same moments, or when the engine goes. Same
  // guarantees as `deferUnprotect`.
  void deferDelete(NativeFunction* function);

  // The core whose outermost entry the calling thread is in; null outside
  // every engine.
  static EngineCore* current();

  // Sets the group's execution time limit, with `shouldTerminate` behind
  // it. Inside an entry, once the group has a context.
  void armWatchdog(JSContextGroupRef group);
  // Called by JavaScriptCore's watchdog on the thread running JavaScript
  // once a stretch has run past the time limit: sets `stop` (the heap
  // limit when the heap is also over it) and returns true.
  bool shouldTerminate(JSContextRef running);
  // Measures the heap when a measurement is due (or `force`); sets `stop`
  // when it is over the limit. Inside an entry with a live context.
  void checkHeap(JSContextRef running, bool force);
  // Whether JavaScript was stopped for good; any thread.
  bool isStopped() const { return stopped_.load(std::memory_order_acquire); }

  // Guarded by `mutex`.
  EngineLock mutex;
  // Null before construction finishes and once the engine is gone.
  JSGlobalContextRef context = nullptr;
  // How deeply the thread holding `mutex` has entered.
  int depth = 0;
  // The handler behind every installed `__NimbrelAPI__` function.
  std::shared_ptr<const JSAPIHandler> apiHandler;
  // Behind the control object lent to the API file; held weakly.
  std::weak_ptr<JSServiceControl> serviceControl;
  // The handler the API file last said it entered (its `running(handler)`),
  // named when the watchdog stops the engine; empty before it says one.
  // Written and read by the thread running JavaScript, under `mutex`.
  std::string runningHandler;
  // The source URL of the API file, once evaluated: its frames are left out
  // of reported stacks that have frames of the extension's own.
  std::string apiURL;
  Intrinsics intrinsics;
  // Fixed at construction.
  JSLimits limits;
  std::chrono::steady_clock::time_point lastHeapCheck;
  // Set once, when the engine stops its JavaScript; read after `isStopped`.
  std::optional<JSStop> stop;
  // Told of every uncaught error the engine reports (besides its record).
  std::function<void(const JSErrorReport&)> errorHandler;

  const JSString lengthName{"length"};
  const JSString apiFunctionName{"__NimbrelAPI__"};
  const JSString serviceControlName{"__NimbrelService__"};

 private:
  friend class Entry;
  friend class EngineTeardown;

  // Applies what was deferred; holds `mutex` with a live context.
  void drainDeferred();
  // Forgets deferred unprotects and deletes deferred functions once the
  // context is gone.
  void discardDeferred();

  void setStop(JSStopReason reason, std::string message);

  std::atomic<bool> stopped_{false};
  std::mutex deferredMutex_;
  std::vector<JSValueRef> deferredUnprotects_;
  std::vector<NativeFunction*> deferredDeletes_;
};

// One entry into an engine: holds its mutex for the scope. The outermost
// entry of a thread applies deferred releases when it starts and ends and
// starts the clock of the watchdog. `context()` is null when the engine is
// already gone or has stopped its JavaScript; callers then do nothing.
class Entry {
 public:
  explicit Entry(EngineCore& core);
  ~Entry();
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  JSGlobalContextRef context() const { return core_.isStopped() ? nullptr : core_.context; }
  EngineCore& core() const { return core_; }

 private:
  EngineCore& core_;
  EngineCore* outer_ = nullptr;
};

// Ends a core's context: waits for running entries, releases the context
// and the group, then deletes whatever native closures the teardown
// finalized. Must not run inside an entry of the same core.
class EngineTeardown {
 public:
  static void run(EngineCore& core, JSContextGroupRef group);
};

}  // namespace nimbrel::js_detail
