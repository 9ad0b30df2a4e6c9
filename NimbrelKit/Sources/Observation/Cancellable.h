#pragma once

namespace nimbrel {

// Something that can be called off: a subscription, a running load. Objects
// implementing it are shared and referred to by `std::shared_ptr`; `cancel()`
// is safe to call more than once, and from any thread unless the
// implementation says otherwise.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;

 protected:
  Cancellable() = default;
  Cancellable(const Cancellable&) = default;
  Cancellable& operator=(const Cancellable&) = default;
};

}  // namespace nimbrel
