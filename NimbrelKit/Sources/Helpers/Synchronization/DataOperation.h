#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Dispatch/DispatchQueue.h"
#include "Foundation/Precondition.h"
#include "Observation/Observable.h"

namespace nimbrel {

// A transformation whose latest result is published through an observable,
// confined to the main queue: `push` and every completion of the transform
// must run there (anything else is a programming error and stops the
// process). Shared: made with `make`; completions hold it weakly, so one
// that arrives after the operation is gone publishes nothing. Results are not
// sequenced: whichever completion comes last wins.
template <class Input, class Output>
class DataOperation : public std::enable_shared_from_this<DataOperation<Input, Output>> {
  struct Key {};

 public:
  using Completion = std::function<void(std::optional<Output>)>;
  using Transform = std::function<void(std::optional<Input>, Completion)>;

  static std::shared_ptr<DataOperation> make(Transform transform) {
    return std::make_shared<DataOperation>(std::move(transform), Key{});
  }
  DataOperation(Transform transform, Key)
      : transform_(std::move(transform)),
        output_(Observable<std::optional<Output>>::make(std::nullopt)) {}

  // The published results; starts empty.
  const std::shared_ptr<Observable<std::optional<Output>>>& output() const { return output_; }

  // Calls the transform with `input` at once. Its completion may be called
  // now or later, once or several times, each call publishing its result.
  void push(std::optional<Input> input) {
    precondition(DispatchQueue::main().isCurrent(), "DataOperation.push off the main queue");
    std::weak_ptr<DataOperation> weak = this->weak_from_this();
    transform_(std::move(input), [weak](std::optional<Output> result) {
      precondition(DispatchQueue::main().isCurrent(),
                   "DataOperation completion off the main queue");
      if (auto operation = weak.lock()) operation->output_->setValue(std::move(result));
    });
  }

 private:
  Transform transform_;
  std::shared_ptr<Observable<std::optional<Output>>> output_;
};

}  // namespace nimbrel
