#include "Promise/PromiseDelivery.h"

#include <deque>
#include <utility>
#include <vector>

#include "Helpers/ErrorReporting/ErrorReporting.h"

namespace nimbrel::promise_detail {

namespace {

// Deep enough for every ordinary chain to run its observers nested, as
// plainly synchronous code would; shallow enough for a small thread stack.
constexpr int kMaxNestedDeliveries = 32;

struct DeliveryState {
  int depth = 0;
  std::deque<std::function<void()>> deferred;
};
thread_local DeliveryState deliveries;

struct TeardownState {
  bool active = false;
  std::vector<std::unique_ptr<Retired>> pending;
};
thread_local TeardownState teardown;

}  // namespace

bool tryEnterDelivery() {
  if (deliveries.depth >= kMaxNestedDeliveries) return false;
  ++deliveries.depth;
  return true;
}

void leaveDelivery() {
  if (deliveries.depth > 1) {
    --deliveries.depth;
    return;
  }
  // The outermost delivery runs what deeper ones deferred, staying at depth
  // 1 meanwhile so that those calls may nest again.
  while (!deliveries.deferred.empty()) {
    std::function<void()> next = std::move(deliveries.deferred.front());
    deliveries.deferred.pop_front();
    next();
  }
  --deliveries.depth;
}

void deferDelivery(std::function<void()> deliver) {
  deliveries.deferred.push_back(std::move(deliver));
}

void destroyIteratively(std::unique_ptr<Retired> retired) {
  if (teardown.active) {
    teardown.pending.push_back(std::move(retired));
    return;
  }
  teardown.active = true;
  retired.reset();
  while (!teardown.pending.empty()) {
    std::unique_ptr<Retired> next = std::move(teardown.pending.back());
    teardown.pending.pop_back();
    next.reset();
  }
  teardown.active = false;
}

void reportSecondStore() { reportError("Trying to set result of promise more than once"); }

}  // namespace nimbrel::promise_detail
