#include "URL/URLSessionTask.h"

namespace nimbrel {

void URLSessionTask::cancel() {
  std::function<void()> action;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    action = std::move(onCancel_);
    onCancel_ = nullptr;
  }
  // Run outside the lock: the action may call back into the task.
  if (action) action();
}

}  // namespace nimbrel
