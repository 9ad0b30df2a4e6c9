#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

  // Sets the group's execution time limit to one watchdog tick, with
  // `shouldTerminate` behind it. Inside an entry, once the group has a
  // context.
  void armWatchdog(JSContextGroupRef group);
  // Called by JavaScriptCore's watchdog on the thread running JavaScript
  // after each tick of a stretch's processor time. Returns true (ending the
  // stretch) once the engine is stopped: asked for from outside, the heap
  // over its limit, or the stretch past the time limit (the heap limit
  // named when the heap is also over it); otherwise arms the next tick and
  // returns false.
  bool shouldTerminate(JSContextRef running);
  // Reads the heap when a reading is due (or `force`): measured afresh,
  // after an eden collection, when the process's resident memory grew by
  // the measuring step since the last measurement (or `force`), else its
  // figure as it stands once the check interval has passed. Sets `stop`
  // when it is over the limit. Inside an entry with a live context.
  void checkHeap(JSContextRef running, bool force);
  // Stops the engine for good with `reason` and `message` unless it is
  // stopped already; a stretch running on another thread ends at its
  // watchdog's next tick. Any thread.
  void requestStop(JSStopReason reason, std::string message) {
    setStop(reason, std::move(message));
  }
  // Whether JavaScript was stopped for good; any thread.
  bool isStopped() const { return stopped_.load(std::memory_order_acquire); }
  // The heap's size at its last reading, in bytes; any thread.
  std::uint64_t heapReading() const { return heapReading_.load(std::memory_order_relaxed); }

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
  // The process's resident memory at the last measurement (lowered when
  // it shrinks meanwhile), and its last reading with the reading's time:
  // read at most once a millisecond.
  std::uint64_t residentAtMeasure = 0;
  // Whether the first check has taken the mark.
  bool markTaken = false;
  std::uint64_t residentReading = 0;
  std::chrono::steady_clock::time_point residentReadAt;
  // When the heap was last measured afresh.
  std::chrono::steady_clock::time_point lastMeasure;
  // Watchdog ticks of the running stretch; zeroed by its outermost entry.
  std::int64_t stretchTicks = 0;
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

  // The resident memory, read afresh when the last reading is older than
  // a millisecond.
  std::uint64_t residentMemory(std::chrono::steady_clock::time_point now);

  // Claimed by the one `setStop` that writes `stop`.
  std::atomic<bool> stopClaimed_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> heapReading_{0};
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
