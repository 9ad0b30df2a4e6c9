/*
 * Gives queue handles their behaviour by forwarding to a shared core, whose concrete type is
 * picked at construction and decides how blocks run. Immediate work goes straight to the core,
 * delayed work goes to the timer service together with the core, and synchronous work travels as a
 * function pointer plus context after a check against self-waiting. Work items are wrapped in
 * blocks that call `perform`, so a cancel still counts until the block starts.
 */
#include "Dispatch/DispatchQueue.h"

#include <array>

#include "Dispatch/ConcurrentQueueCore.h"
#include "Dispatch/MainQueueCore.h"
#include "Dispatch/SerialQueueCore.h"
#include "Dispatch/TimerService.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

using dispatch_detail::ExecutionFrame;

namespace {

std::shared_ptr<dispatch_detail::QueueCore> makeCore(std::string label,
                                                     DispatchQueueAttributes attributes,
                                                     DispatchQoS qos) {
  if (attributes == DispatchQueueAttributes::concurrent) {
    // `true` here and `false` for the global queues is what separates the two kinds: queues made
    // by an owner honour barriers.
    return std::make_shared<dispatch_detail::ConcurrentQueueCore>(std::move(label), qos, true);
  }
  return std::make_shared<dispatch_detail::SerialQueueCore>(std::move(label), qos);
}

}  // namespace

DispatchQueue::DispatchQueue(std::string label, DispatchQueueAttributes attributes, DispatchQoS qos)
    : core_(makeCore(std::move(label), attributes, qos)) {}

DispatchQueue::DispatchQueue(std::shared_ptr<dispatch_detail::QueueCore> core)
    : core_(std::move(core)) {}

const DispatchQueue& DispatchQueue::main() {
  // Allocated once and not deleted, so the handle stays usable during static destruction.
  static const DispatchQueue* const queue =
      new DispatchQueue(dispatch_detail::MainQueueCore::sharedHandle());
  return *queue;
}

const DispatchQueue& DispatchQueue::global(DispatchQoS qos) {
  // Must happen before the lookup: `unspecified` has the value 5, one past the last of the five
  // slots, while `defaultQoS` is slot 2.
  if (qos == DispatchQoS::unspecified) qos = DispatchQoS::defaultQoS;
  // Never destroyed: global queues serve blocks until the process ends.
  static const auto* const queues = [] {
    auto* made = new std::array<const DispatchQueue*, 5>();
    for (std::size_t i = 0; i < made->size(); ++i) {
      // The slot number is the enumerator's value, 0 for `userInteractive` up to 4 for
      // `background`, so reordering the enum or adding a class means revisiting this array.
      const auto classOfQueue = static_cast<DispatchQoS>(i);
      std::string label = "global." + std::string(dispatchQoSName(classOfQueue));
      (*made)[i] = new DispatchQueue(std::make_shared<dispatch_detail::ConcurrentQueueCore>(
          std::move(label), classOfQueue, false));
    }
    return made;
  }();
  return *(*queues)[static_cast<std::size_t>(qos)];
}

const std::string& DispatchQueue::label() const { return core_->label(); }

DispatchQoS DispatchQueue::qos() const { return core_->qos(); }

bool DispatchQueue::isCurrent() const { return ExecutionFrame::isRunning(core_.get()); }

std::optional<std::string> DispatchQueue::currentLabel() {
  const dispatch_detail::QueueCore* core = ExecutionFrame::innermost();
  if (!core) return std::nullopt;
  return core->label();
}

void DispatchQueue::submit(DispatchBlock block, bool barrier) const {
  core_->submit(std::move(block), barrier);
}

void DispatchQueue::submitAfter(DispatchTime deadline, DispatchBlock block, bool barrier) const {
  dispatch_detail::TimerService::shared().schedule(deadline, core_, std::move(block), barrier);
}

void DispatchQueue::syncCall(void (*invoke)(void*), void* context, bool barrier) const {
  // Sees just the calling thread's own frames. The main queue's core adds a check of its own,
  // because the main thread may call `sync` while it is outside any block.
  precondition(!isCurrent(),
               "DispatchQueue::sync onto a queue the calling thread is running: it would wait for "
               "itself");
  // `context` points into the caller's stack, so `runSync` must not return before the call has
  // run.
  core_->runSync(dispatch_detail::SyncCall{invoke, context}, barrier);
}

void DispatchQueue::async(const DispatchWorkItem& item) const {
  // The lambda holds a copy of the handle, which keeps the item's state alive while queued. The
  // barrier flag is read now, at submission.
  submit([item] { item.perform(); }, item.flags() == DispatchWorkItemFlags::barrier);
}

void DispatchQueue::asyncAfter(DispatchTime deadline, const DispatchWorkItem& item) const {
  submitAfter(
      deadline, [item] { item.perform(); }, item.flags() == DispatchWorkItemFlags::barrier);
}

void DispatchQueue::sync(const DispatchWorkItem& item) const {
  // A non-const copy, because the context is a plain `void*`; it shares the item's state. A
  // cancelled item still waits for its turn, then does nothing.
  DispatchWorkItem handle = item;
  syncCall([](void* context) { static_cast<DispatchWorkItem*>(context)->perform(); }, &handle,
           item.flags() == DispatchWorkItemFlags::barrier);
}

}  // namespace nimbrel
