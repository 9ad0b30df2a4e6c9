#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "API/NimbrelAPI.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel::testing {

class NoAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override { return "Test"; }
};

// The one answer of a dispatched call, which may come from any thread.
class AnswerWaiter {
 public:
  CallAnswer completion() {
    return [this](Result<Value> result) {
      std::lock_guard lock(mutex_);
      answer_.emplace(std::move(result));
      changed_.notify_all();
    };
  }
  // The answer, waiting at most 20 s for it (a failure when none came).
  Result<Value> wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answer_.has_value(); })) {
      ADD_FAILURE() << "no answer came";
      return Value();
    }
    return *answer_;
  }
  bool answered() {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Result<Value>> answer_;
};

// Dispatches `call` on `api` and waits for its answer.
inline Result<Value> answerOf(const NimbrelAPI& api, ExtensionCall call) {
  AnswerWaiter waiter;
  api.dispatchMessage(std::move(call), nullptr, waiter.completion());
  return waiter.wait();
}

inline std::string failureText(const Result<Value>& answer) {
  return answer ? "(success: " + answer.value().description() + ")"
                : answer.error().localizedDescription();
}

}  // namespace nimbrel::testing
