#pragma once

#include <functional>
#include <memory>

namespace nimbrel::promise_detail {

// A promise calls its observers between `tryEnterDelivery()` (when it
// answers true) and `leaveDelivery()`. When this thread is already nested
// too deep in deliveries it answers false, and the promise hands the calls
// to `deferDelivery` instead: the outermost delivery of this thread runs
// them once its own observers have returned. A chain of any length that
// completes synchronously thus uses bounded stack, while ordinary chains
// run their observers nested, as plain synchronous code would.
bool tryEnterDelivery();
void leaveDelivery();
void deferDelivery(std::function<void()> deliver);

// A thing whose destruction may release a long chain of promises.
class Retired {
 public:
  virtual ~Retired() = default;
};

// Destroys `retired`, flattening the nested destructions it triggers on this
// thread into a loop, so that dropping a long pending chain uses bounded
// stack.
void destroyIteratively(std::unique_ptr<Retired> retired);

// Reports a result stored into a promise that already had one.
void reportSecondStore();

}  // namespace nimbrel::promise_detail
