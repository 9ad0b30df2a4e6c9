#include "JavaScript/JSMachineThread.h"

#include <JavaScriptCore/JSContextRef.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace nimbrel {
namespace {

// Making and preparing a virtual machine needs little stack: what runs there
// is the engine's set-up and the API file's top level, never an extension's
// own code. The process's default (8 MiB) would only be address space.
constexpr std::size_t kStackSize = 1024 * 1024;

}  // namespace

// What the thread and its owner share: the thread may outlive the owner
// when the owner lets go on the thread itself.
struct JSMachineThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> work;
  std::size_t machinesMade = 0;
  bool ending = false;
  pthread_t thread{};

  static void* run(void* self);
};

void* JSMachineThread::Shared::run(void* self) {
  // The thread's own reference, handed over by `start`.
  const std::unique_ptr<std::shared_ptr<Shared>> owned(static_cast<std::shared_ptr<Shared>*>(self));
  Shared& shared = **owned;
  std::unique_lock lock(shared.mutex);
  for (;;) {
    shared.changed.wait(lock, [&] { return !shared.work.empty() || shared.ending; });
    if (shared.work.empty()) return nullptr;
    std::function<void()> next = std::move(shared.work.front());
    shared.work.pop_front();
    lock.unlock();
    next();
    // Released outside the lock, before the next wait: what it holds may
    // hold this thread's owner.
    next = nullptr;
    lock.lock();
  }
}

std::shared_ptr<JSMachineThread> JSMachineThread::start() {
  auto shared = std::make_shared<Shared>();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  (void)pthread_attr_setstacksize(&attributes, kStackSize);
  auto* handedOver = new std::shared_ptr<Shared>(shared);
  const bool started = pthread_create(&shared->thread, &attributes, &Shared::run, handedOver) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    delete handedOver;
    return nullptr;
  }
  return std::shared_ptr<JSMachineThread>(new JSMachineThread(std::move(shared)));
}

JSMachineThread::JSMachineThread(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

JSMachineThread::~JSMachineThread() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ending = true;
  }
  shared_->changed.notify_all();
  if (pthread_equal(pthread_self(), shared_->thread)) {
    pthread_detach(shared_->thread);
  } else {
    pthread_join(shared_->thread, nullptr);
  }
}

JSContextGroupRef JSMachineThread::makeGroup() {
  if (pthread_equal(pthread_self(), shared_->thread)) {
    const JSContextGroupRef group = JSContextGroupCreate();
    std::lock_guard lock(shared_->mutex);
    ++shared_->machinesMade;
    return group;
  }
  std::mutex mutex;
  std::condition_variable made;
  JSContextGroupRef group = nullptr;
  async([&] {
    const JSContextGroupRef created = JSContextGroupCreate();
    std::lock_guard lock(mutex);
    group = created;
    made.notify_all();
  });
  std::unique_lock lock(mutex);
  made.wait(lock, [&] { return group != nullptr; });
  std::lock_guard counting(shared_->mutex);
  ++shared_->machinesMade;
  return group;
}

std::size_t JSMachineThread::machinesMade() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->machinesMade;
}

void JSMachineThread::async(std::function<void()> work) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->work.push_back(std::move(work));
  }
  shared_->changed.notify_all();
}

}  // namespace nimbrel
