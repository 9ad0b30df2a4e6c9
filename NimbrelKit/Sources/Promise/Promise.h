#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Foundation/Error.h"
#include "Foundation/Result.h"
#include "Promise/PromiseDelivery.h"

namespace nimbrel {

template <class T>
class Promise;

namespace promise_detail {

// The default of the explicit output type of `then`/`always`: take it from
// the body.
struct Deduce {};

template <class R>
struct Unwrap {
  using type = R;
};
template <class U>
struct Unwrap<Promise<U>> {
  using type = U;
};
template <class U>
struct Unwrap<Result<U>> {
  using type = U;
};

template <class R>
inline constexpr bool isPromise = false;
template <class U>
inline constexpr bool isPromise<Promise<U>> = true;
template <class R>
inline constexpr bool isResult = false;
template <class U>
inline constexpr bool isResult<Result<U>> = true;
template <class R>
inline constexpr bool isError = std::is_same_v<R, Error> || ErrorType<R>;

// The value type of the promise a body's result becomes. A body that returns
// an error names it explicitly, as `then<U>(...)`.
template <class R, class U>
struct Output {
  static_assert(!isError<R> || !std::is_same_v<U, Deduce>,
                "a body that returns an error needs the promise's value type: then<U>(...)");
  static_assert(isError<R> || std::is_same_v<U, Deduce> ||
                    std::is_same_v<U, typename Unwrap<R>::type>,
                "the explicit value type differs from the body's");
  using type = std::conditional_t<isError<R>, U, typename Unwrap<R>::type>;
};

// The destructor of a pending promise releases its observers through this,
// so a long chain that never completed is torn down without recursion.
template <class V>
class RetiredValue final : public Retired {
 public:
  explicit RetiredValue(V value) : value_(std::move(value)) {}

 private:
  V value_;
};

}  // namespace promise_detail

// A single-assignment container for the outcome of an asynchronous
// operation: empty at first, later holding one result (a success value or an
// error), which it hands to every observer, those registered before it
// arrived and those registered afterwards. A handle: copies refer to the same
// promise. `T` may be void.
//
// Threads: any operation may be called from any thread. Observers run on the
// thread that stores the result, outside the promise's lock (an observer
// registered on a complete promise runs on the registering thread, before the
// registration returns). Only `then` with a queue changes thread, and only
// for a success.
//
// Ownership: a pending promise owns its observers, and the observers made by
// `then`/`always` own the derived promise and the body, so a chain lives as
// long as its head is pending and reachable. Dropping every handle to a
// pending chain frees it (without recursion, however long it is).
//
// Failure: storing a second result is reported through `reportError` with
// "Trying to set result of promise more than once", before anything else
// happens; the new result is kept for later observers, earlier ones are not
// called again.
template <class T>
class Promise {
 public:
  using ValueType = T;
  using Observer = std::function<void(const Result<T>&)>;
  using Completion = std::function<void(Result<T>)>;

 private:
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  // An empty (pending) promise.
  Promise() : state_(std::make_shared<State>()) {}
  // A promise complete with `value` from the start. Not a store: a later
  // `resolve`/`reject` replaces it without a report.
  explicit Promise(Stored value) requires(!std::is_void_v<T>) : Promise() {
    state_->result.emplace(std::move(value));
  }
  // `Promise<void>` complete from the start, as the constructor above.
  static Promise completed() requires(std::is_void_v<T>) {
    Promise promise;
    promise.state_->result.emplace();
    return promise;
  }

  // Stores a success and calls the waiting observers on this thread before
  // returning. Returns this promise.
  Promise resolve(Stored value) const requires(!std::is_void_v<T>) {
    store(Result<T>(std::move(value)));
    return *this;
  }
  Promise resolve() const requires(std::is_void_v<T>) {
    store(Result<T>());
    return *this;
  }
  // Stores a failure, as `resolve`.
  Promise reject(Error error) const {
    store(Result<T>(std::move(error)));
    return *this;
  }

  // Registers `observer` for the outcome: kept until the result arrives, or
  // called at once when it is already here.
  void addObserver(Observer observer) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->result) {
      state_->observers.push_back(std::move(observer));
      return;
    }
    Result<T> result = *state_->result;
    lock.unlock();
    observer(result);
  }

  // The stored result, absent while pending. A snapshot.
  std::optional<Result<T>> result() const {
    std::lock_guard lock(state_->mutex);
    return state_->result;
  }

  // Chains `body` on success; a failure skips it (and the queue) and fails
  // the returned promise with the same error. `body` takes the value (nothing
  // for `Promise<void>`) and returns a `Promise<U>`, a `Result<U>`, a plain
  // `U` (void included) or an error (then name U: `then<U>(...)`). Without a
  // queue it runs on the delivering thread; with one, it is submitted
  // asynchronously to that queue.
  template <class U = promise_detail::Deduce, class F>
  auto then(F&& body) const {
    return then<U>(std::nullopt, std::forward<F>(body));
  }
  template <class U = promise_detail::Deduce, class F>
  auto then(std::optional<DispatchQueue> queue, F&& body) const {
    using R =
        std::remove_cvref_t<decltype(invokeWithValue(body, std::declval<const Result<T>&>()))>;
    using Out = typename promise_detail::Output<R, U>::type;
    Promise<Out> derived;
    addObserver([derived, queue = std::move(queue),
                 body = std::decay_t<F>(std::forward<F>(body))](const Result<T>& result) mutable {
      if (!result.ok()) {
        derived.store(Result<Out>(result.error()));
        return;
      }
      if (!queue) {
        completeWith<Out>([&] { return invokeWithValue(body, result); }, derived);
        return;
      }
      queue->async([derived, body = std::move(body), result] {
        completeWith<Out>([&] { return invokeWithValue(body, result); }, derived);
      });
    });
    return derived;
  }

  // Chains `body` on either outcome, on the delivering thread. `body` takes
  // the `Result<T>` and returns what a `then` body may return.
  template <class U = promise_detail::Deduce, class F>
  auto always(F&& body) const {
    using R = std::remove_cvref_t<std::invoke_result_t<F&, const Result<T>&>>;
    using Out = typename promise_detail::Output<R, U>::type;
    Promise<Out> derived;
    addObserver(
        [derived, body = std::decay_t<F>(std::forward<F>(body))](const Result<T>& result) mutable {
          completeWith<Out>([&] { return body(result); }, derived);
        });
    return derived;
  }

  // Adapts an operation that reports through a completion callback: calls
  // `body` at once with a completion (taken as a `Completion`, or an
  // optional one, which is always present) that stores its result into the
  // returned promise. The completion keeps the promise alive; calling it
  // twice is reported as a second store.
  template <class F>
  static Promise wrap(F&& body) {
    Promise promise;
    Completion completion = [promise](Result<T> result) { promise.store(std::move(result)); };
    std::forward<F>(body)(std::move(completion));
    return promise;
  }

 private:
  template <class>
  friend class Promise;

  struct State {
    std::mutex mutex;
    bool hasSetResult = false;
    std::optional<Result<T>> result;
    std::vector<Observer> observers;

    ~State() {
      if (observers.empty()) return;
      promise_detail::destroyIteratively(
          std::make_unique<promise_detail::RetiredValue<std::vector<Observer>>>(
              std::move(observers)));
    }
  };

  void store(Result<T> result) const {
    std::vector<Observer> observers;
    bool again = false;
    {
      std::lock_guard lock(state_->mutex);
      again = state_->hasSetResult;
      state_->result = result;
      state_->hasSetResult = true;
      observers.swap(state_->observers);
    }
    if (again) promise_detail::reportSecondStore();
    if (observers.empty()) return;
    if (promise_detail::tryEnterDelivery()) {
      for (const Observer& observer : observers) observer(result);
      observers.clear();
      promise_detail::leaveDelivery();
    } else {
      promise_detail::deferDelivery([observers = std::move(observers), result = std::move(result)] {
        for (const Observer& observer : observers) observer(result);
      });
    }
  }

  template <class F>
  static decltype(auto) invokeWithValue(F& body, const Result<T>& result) {
    if constexpr (std::is_void_v<T>) {
      return body();
    } else {
      return body(result.value());
    }
  }

  // Completes `into` with what a body returned: a promise's outcome once it
  // has one, anything else at once. (The same as wrapping a plain value in
  // a complete promise and forwarding it, without that promise.)
  template <class Out, class Call>
  static void completeWith(Call&& call, const Promise<Out>& into) {
    using R = std::remove_cvref_t<decltype(call())>;
    if constexpr (promise_detail::isPromise<R>) {
      call().addObserver([into](const Result<Out>& result) { into.store(result); });
    } else if constexpr (promise_detail::isResult<R>) {
      into.store(call());
    } else if constexpr (promise_detail::isError<R>) {
      into.store(Result<Out>(Error(call())));
    } else if constexpr (std::is_void_v<R>) {
      call();
      into.store(Result<void>());
    } else {
      into.store(Result<Out>(call()));
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace nimbrel
