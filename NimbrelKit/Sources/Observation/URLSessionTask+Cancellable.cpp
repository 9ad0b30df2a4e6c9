/*
 * Adapts a session task to `Cancellable`, so dropping the last copy of its token cancels the task.
 */
#include <utility>

#include "Foundation/Precondition.h"
#include "Observation/URLSessionTask+Cancellable.h"

namespace nimbrel {

URLSessionTaskCancellable::URLSessionTaskCancellable(std::shared_ptr<URLSessionTask> task)
    : task_(std::move(task)) {
  // Checked once here, so `cancel()` can dereference `task_` without a test.
  precondition(task_ != nullptr, "URLSessionTaskCancellable needs a task");
}

void URLSessionTaskCancellable::cancel() { task_->cancel(); }

AnyCancellable makeCancellable(std::shared_ptr<URLSessionTask> task) {
  return AnyCancellable(std::make_shared<URLSessionTaskCancellable>(std::move(task)));
}

}  // namespace nimbrel
