/*
 * Keeps one replaceable work item on the main queue: each request cancels the last item and
 * schedules a new one, delayed according to the mode.
 */
#include "Helpers/Synchronization/Throttler.h"

#include <chrono>
#include <utility>

#include "Dispatch/DispatchQueue.h"

namespace nimbrel {

Throttler::Throttler(double seconds, bool isDebounceMode)
    : job_([] {}),
      shared_(std::make_shared<Shared>()),
      maxInterval_(seconds),
      isDebounceMode_(isDebounceMode) {}

Throttler::~Throttler() { cancel(); }

void Throttler::throttle(std::function<void()> block) {
  job_.cancel();
  job_ = DispatchWorkItem([weak = std::weak_ptr<Shared>(shared_), block = std::move(block)] {
    // Recorded before the block runs, so a `throttle` call made inside the block already sees this
    // run.
    if (auto shared = weak.lock()) shared->previousRun = DispatchTime::now();
    block();
  });

  double delay = maxInterval_;
  if (!isDebounceMode_) {
    const auto& previous = shared_->previousRun;
    // Strictly more than the interval: exactly one interval later is still
    // inside it.
    const bool quiet =
        !previous ||
        std::chrono::duration<double>(DispatchTime::now() - *previous).count() > maxInterval_;
    // With an interval of 2 s and a run at 10 s, a request at 11 s is due at 13 s.
    delay = quiet ? 0 : maxInterval_;
  }
  DispatchQueue::main().asyncAfter(DispatchTime::now() + delay, job_);
}

void Throttler::cancel() {
  job_.cancel();
  job_ = DispatchWorkItem([] {});
}

}  // namespace nimbrel
