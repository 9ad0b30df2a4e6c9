#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "Foundation/Error.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

// Success with a value of type T, or failure with an `Error`. Reading the
// value of a failure (or the error of a success) is a programming error and
// stops the process. Copyable when T is; thread-safe as a value.
template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cvref_t<T>, Error>, "Result<Error> is ambiguous");

 public:
  using ValueType = T;

  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  template <ErrorType E>
  Result(E&& error)  // NOLINT
      : storage_(std::in_place_index<1>, Error(std::forward<E>(error))) {}
  // Builds the success value in place from arguments T is constructible from.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, Error> && !ErrorType<U>)
      Result(U&& value)  // NOLINT
      : storage_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return storage_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& {
    requireSuccess();
    return std::get<0>(storage_);
  }
  T& value() & {
    requireSuccess();
    return std::get<0>(storage_);
  }
  T&& value() && {
    requireSuccess();
    return std::get<0>(std::move(storage_));
  }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }

  const Error& error() const {
    precondition(!ok(), "Result::error() of a success");
    return std::get<1>(storage_);
  }

  // The value, or `fallback` on failure.
  T valueOr(T fallback) const& { return ok() ? std::get<0>(storage_) : std::move(fallback); }

  // Applies `f` to the value of a success; a failure passes through.
  template <class F>
  auto map(F&& f) const& -> Result<std::invoke_result_t<F, const T&>> {
    if (ok()) return std::forward<F>(f)(std::get<0>(storage_));
    return std::get<1>(storage_);
  }
  // Chains a step that can itself fail; a failure passes through.
  template <class F>
  auto flatMap(F&& f) const& -> std::invoke_result_t<F, const T&> {
    if (ok()) return std::forward<F>(f)(std::get<0>(storage_));
    return std::get<1>(storage_);
  }

 private:
  void requireSuccess() const {
    if (!ok()) fatalError("Result::value() of a failure: " + std::get<1>(storage_).description());
  }

  std::variant<T, Error> storage_;
};

// Success without a value, or failure with an `Error`.
template <>
class [[nodiscard]] Result<void> {
 public:
  using ValueType = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT
  template <ErrorType E>
  Result(E&& error) : error_(Error(std::forward<E>(error))) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const {
    if (!ok()) fatalError("Result::value() of a failure: " + error_->description());
  }
  const Error& error() const {
    precondition(!ok(), "Result::error() of a success");
    return *error_;
  }

 private:
  std::optional<Error> error_;
};

// The success of a `Result<void>`, for readable returns.
inline Result<void> success() { return {}; }

}  // namespace nimbrel
