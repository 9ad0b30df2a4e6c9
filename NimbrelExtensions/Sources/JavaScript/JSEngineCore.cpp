#include "JavaScript/JSEngineCore.h"

#include <utility>

#include "Foundation/Precondition.h"
#include "JavaScript/JSNativeFunction.h"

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
  if (core_.depth++ == 0 && core_.context != nullptr) core_.drainDeferred();
}

Entry::~Entry() {
  // Releases made during the entry (wrappers dropped by a handler) are
  // applied before the lock goes, so they do not wait for the next entry.
  if (core_.depth == 1 && core_.context != nullptr) core_.drainDeferred();
  --core_.depth;
  core_.mutex.unlock();
}

void EngineTeardown::run(EngineCore& core, JSContextGroupRef group) {
  const std::lock_guard<EngineLock> guard(core.mutex);
  precondition(core.depth == 0, "JSEngine destroyed from inside its own JavaScript");
  if (core.context != nullptr) {
    core.drainDeferred();
    const auto& intrinsics = core.intrinsics;
    for (JSObjectRef object : {intrinsics.objectPrototype, intrinsics.functionPrototype,
                               intrinsics.objectKeys, intrinsics.defineProperty}) {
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
