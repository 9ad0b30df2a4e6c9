#include "JavaScript/JSEngineCore.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Bundle/ProcessInfo.h"
#include "Foundation/Precondition.h"
#include "JavaScript/JSNativeFunction.h"
#include "JavaScript/JSString.h"

// Exported by JavaScriptCore but declared only in its private headers, which
// the distribution does not ship: the memory figures of a context's virtual
// machine, as an object whose "heapSize" counts heap objects and the memory
// they hold outside it (long strings and array storage only as of the last
// collection that saw them); and a synchronous collection of the young
// generation, which brings that figure up to date at the cost of the young
// objects only (well under a millisecond for a heap of long strings, a few
// milliseconds for many small objects; a full collection costs a hundred or
// more).
//
// The execution time limit of a context group: JavaScript that runs `limit`
// seconds (of its thread's processor time) without returning makes the
// virtual machine ask `callback`, on the thread running it, whether to end
// it. Each entry into the virtual machine starts the limit afresh. A
// callback that declines must set the limit again itself, from inside the
// callback: declining without that leaves compiled code that crashes, or
// an interpreter that is never asked again. A limit set before the group
// has a context is never armed.
extern "C" {
JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(JSContextRef ctx);
JS_EXPORT void JSSynchronousEdenCollectForDebugging(JSContextRef ctx);
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback,
                                                   void* context);
}

namespace nimbrel::js_detail {

void EngineLock::lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(mutex_);
  if (count_ > 0 && owner_ == self) {
    ++count_;
    return;
  }
  released_.wait(guard, [this] { return count_ == 0; });
  owner_ = self;
  count_ = 1;
}

void EngineLock::unlock() {
  {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (--count_ > 0) return;
    owner_ = std::thread::id();
  }
  released_.notify_one();
}

namespace {
thread_local EngineCore* currentCore = nullptr;

bool watchdogFired(JSContextRef context, void* info) {
  return static_cast<EngineCore*>(info)->shouldTerminate(context);
}

std::string seconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(duration.count()) / 1000.0);
  return text;
}

// ThreadSanitizer holds asynchronous signals back until the thread makes a
// call it intercepts. The collector stops the threads that entered the
// virtual machine with a signal, so a collection asked for while a thread
// spins on the engine's allocator lock never ends; and each watchdog tick
// reaches the running thread by a signal that the engine sends again and
// again until it lands. Under it the heap's figure is read as it stands,
// and the watchdog fires at the time limit only.
#if defined(__SANITIZE_THREAD__)
constexpr bool kCollectsToMeasure = false;
constexpr bool kTicks = false;
#else
constexpr bool kCollectsToMeasure = true;
constexpr bool kTicks = true;
#endif

std::uint64_t megabytes(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

std::optional<std::uint64_t> heapSize(JSContextRef context) {
  JSObjectRef statistics = JSGetMemoryUsageStatistics(context);
  if (statistics == nullptr) return std::nullopt;
  JSValueRef ignored = nullptr;
  const JSValueRef size =
      JSObjectGetProperty(context, statistics, JSString("heapSize").get(), &ignored);
  if (size == nullptr || !JSValueIsNumber(context, size)) return std::nullopt;
  const double value = JSValueToNumber(context, size, &ignored);
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

}  // namespace

EngineCore* EngineCore::current() { return currentCore; }

void EngineCore::setStop(JSStopReason reason, std::string message) {
  if (stopClaimed_.exchange(true, std::memory_order_acq_rel)) return;
  stop = JSStop{reason, std::move(message)};
  stopped_.store(true, std::memory_order_release);
}

namespace {

std::chrono::milliseconds tickOf(const JSLimits& limits) {
  return kTicks ? std::min(limits.watchdogTick, limits.executionTimeLimit)
                : limits.executionTimeLimit;
}

}  // namespace

void EngineCore::armWatchdog(JSContextGroupRef group) {
  if (limits.executionTimeLimit.count() <= 0) return;
  JSContextGroupSetExecutionTimeLimit(group, std::chrono::duration<double>(tickOf(limits)).count(),
                                      watchdogFired, this);
}

bool EngineCore::shouldTerminate(JSContextRef running) {
  if (isStopped()) return true;
  ++stretchTicks;
  checkHeap(running, false);
  if (isStopped()) return true;
  if (stretchTicks * tickOf(limits) >= limits.executionTimeLimit) {
    // The heap tells the more useful reason when a stretch also hoarded
    // memory.
    checkHeap(running, true);
    setStop(JSStopReason::timeLimit,
            "stopped: " + (runningHandler.empty() ? std::string() : runningHandler + " ") + "ran " +
                seconds(limits.executionTimeLimit) + " s without yielding");
    return true;
  }
  armWatchdog(JSContextGetGroup(running));
  return false;
}

std::uint64_t EngineCore::residentMemory(std::chrono::steady_clock::time_point now) {
  if (now - residentReadAt >= std::chrono::milliseconds(1)) {
    residentReadAt = now;
    residentReading = ProcessInfo::residentMemoryBytes().value_or(residentReading);
  }
  return residentReading;
}

void EngineCore::checkHeap(JSContextRef running, bool force) {
  if (isStopped()) return;
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t resident = residentMemory(now);
  // The first check only takes the mark, unless forced: a fresh heap needs
  // no collection, and a reading walks the whole heap (its figures come with
  // counts of every object by type), a third of a millisecond for a fresh
  // engine, on the path of every package start. The first reading comes a
  // check interval later, or sooner when the resident memory grows by the
  // step.
  if (!markTaken) {
    markTaken = true;
    residentAtMeasure = resident;
    lastHeapCheck = now;
    if (!force) return;
  }
  residentAtMeasure = std::min(residentAtMeasure, resident);
  // At most one collection per measuring interval: resident memory that
  // swings by a step (the allocator's own pools, other extensions) must not
  // make every return a collection.
  // Far from the limit a stale figure does no harm: the step is a quarter
  // of the room left, and the measuring step itself only near the limit.
  const std::uint64_t heap = heapReading_.load(std::memory_order_relaxed);
  const std::uint64_t room = limits.heapLimit > heap ? limits.heapLimit - heap : 0;
  const std::uint64_t step = std::max(limits.heapMeasureStep, room / 4);
  const bool grown =
      resident >= residentAtMeasure + step && now - lastMeasure >= limits.heapMeasureInterval;
  if (!force && !grown && now - lastHeapCheck < limits.heapCheckInterval) return;
  lastHeapCheck = now;
  if (force || grown) {
    if (kCollectsToMeasure) JSSynchronousEdenCollectForDebugging(running);
    residentAtMeasure = resident;
    lastMeasure = now;
  }
  const auto size = heapSize(running);
  if (!size) return;
  heapReading_.store(*size, std::memory_order_relaxed);
  if (*size > limits.heapLimit) {
    setStop(JSStopReason::heapLimit, "stopped: used " + std::to_string(megabytes(*size)) +
                                         " MB of memory, over the limit of " +
                                         std::to_string(megabytes(limits.heapLimit)) + " MB");
  }
}

void EngineCore::deferUnprotect(JSValueRef value) {
  const std::lock_guard<std::mutex> guard(deferredMutex_);
  deferredUnprotects_.push_back(value);
}

void EngineCore::deferDelete(NativeFunction* function) {
  const std::lock_guard<std::mutex> guard(deferredMutex_);
  deferredDeletes_.push_back(function);
}

void EngineCore::drainDeferred() {
  std::vector<JSValueRef> unprotects;
  std::vector<NativeFunction*> deletes;
  {
    const std::lock_guard<std::mutex> guard(deferredMutex_);
    if (deferredUnprotects_.empty() && deferredDeletes_.empty()) return;
    unprotects.swap(deferredUnprotects_);
    deletes.swap(deferredDeletes_);
  }
  for (const JSValueRef value : unprotects) JSValueUnprotect(context, value);
  // A closure's destructor may release wrappers, which defer again; those
  // wait for the next entry.
  for (NativeFunction* function : deletes) delete function;
}

void EngineCore::discardDeferred() {
  std::vector<NativeFunction*> deletes;
  {
    const std::lock_guard<std::mutex> guard(deferredMutex_);
    deferredUnprotects_.clear();
    deletes.swap(deferredDeletes_);
  }
  for (NativeFunction* function : deletes) delete function;
  const std::lock_guard<std::mutex> guard(deferredMutex_);
  deferredUnprotects_.clear();
}

Entry::Entry(EngineCore& core) : core_(core) {
  core_.mutex.lock();
  if (core_.depth++ == 0) {
    outer_ = currentCore;
    currentCore = &core_;
    core_.stretchTicks = 0;
    if (core_.context != nullptr) core_.drainDeferred();
  }
}

Entry::~Entry() {
  // Releases made during the entry (wrappers dropped by a handler) are
  // applied before the lock goes, so they do not wait for the next entry.
  if (core_.depth == 1) {
    if (core_.context != nullptr) core_.drainDeferred();
    currentCore = outer_;
  }
  --core_.depth;
  core_.mutex.unlock();
}

void EngineTeardown::run(EngineCore& core, JSContextGroupRef group) {
  const std::lock_guard<EngineLock> guard(core.mutex);
  precondition(core.depth == 0, "JSEngine destroyed from inside its own JavaScript");
  if (core.context != nullptr) {
    core.drainDeferred();
    const auto& intrinsics = core.intrinsics;
    for (JSObjectRef object :
         {intrinsics.objectPrototype, intrinsics.functionPrototype, intrinsics.objectKeys,
          intrinsics.defineProperty, intrinsics.plainData}) {
      if (object != nullptr) JSValueUnprotect(core.context, object);
    }
    JSGlobalContextRelease(core.context);
    core.context = nullptr;
  }
  // The virtual machine goes with its last reference; its finalizers hand
  // the remaining native closures to the deferred list.
  if (group != nullptr) JSContextGroupRelease(group);
  if (core.intrinsics.functionClass != nullptr) {
    JSClassRelease(core.intrinsics.functionClass);
    core.intrinsics.functionClass = nullptr;
  }
  core.discardDeferred();
}

}  // namespace nimbrel::js_detail
