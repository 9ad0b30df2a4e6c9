#pragma once

#include <memory>
#include <utility>

#include "Foundation/Precondition.h"

namespace nimbrel {

// A weak reference to a shared object, for lists and tables that must not
// keep their members alive. Made only with an object: a null one is a
// programming error and stops the process.
template <class T>
class WeakObject {
 public:
  explicit WeakObject(const std::shared_ptr<T>& object) : object_(object) {
    precondition(object != nullptr, "WeakObject needs an object");
  }

  // The object, or null once it has been destroyed. Any thread.
  std::shared_ptr<T> object() const { return object_.lock(); }

 private:
  std::weak_ptr<T> object_;
};

}  // namespace nimbrel
