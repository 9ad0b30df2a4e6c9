#pragma once

#include <memory>

#include "Observation/AnyCancellable.h"
#include "Observation/Cancellable.h"
#include "URL/URLSessionTask.h"

namespace nimbrel {

// A URL load seen as a `Cancellable`: cancelling it cancels the task. Holds
// the task strongly. Any thread, as the task itself.
class URLSessionTaskCancellable final : public Cancellable {
 public:
  explicit URLSessionTaskCancellable(std::shared_ptr<URLSessionTask> task);
  void cancel() override;
  const std::shared_ptr<URLSessionTask>& task() const { return task_; }

 private:
  std::shared_ptr<URLSessionTask> task_;
};

// A token that cancels `task` when cancelled or dropped, for keeping a load
// beside other subscriptions.
AnyCancellable makeCancellable(std::shared_ptr<URLSessionTask> task);

}  // namespace nimbrel
