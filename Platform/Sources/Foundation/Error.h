#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace nimbrel {

// The interface every error type implements. Error values are immutable once
// built and may be read from any thread.
class ErrorProtocol {
 public:
  virtual ~ErrorProtocol() = default;

  // The family the code belongs to, for example "POSIX" or "URLError".
  virtual std::string domain() const = 0;
  // The numeric code within the domain; 0 where the type has none.
  virtual std::int64_t code() const { return 0; }
  // The error's own textual description (what `String(describing:)` gives).
  virtual std::string description() const = 0;
  // The text shown to a user; defaults to `description()`.
  virtual std::string localizedDescription() const { return description(); }
  virtual std::optional<std::string> failureReason() const { return std::nullopt; }
  virtual std::optional<std::string> recoverySuggestion() const { return std::nullopt; }
  // A developer-facing text, possibly several lines; defaults to `description()`.
  virtual std::string debugDescription() const { return description(); }
};

// Implemented by error types that supply their own text for the debug text
// of an error chain.
class CustomErrorDebugDescriptionProviding {
 public:
  virtual ~CustomErrorDebugDescriptionProviding() = default;
  virtual std::string errorDebugDescription() const = 0;
};

template <class E>
concept ErrorType = std::derived_from<std::remove_cvref_t<E>, ErrorProtocol>;

// A cheap, copyable handle to any error value. Copies share one immutable
// error; the handle is safe to pass between threads. Its kind is the dynamic
// type of the error it holds, tested with `is<E>()` and read with `as<E>()`.
class Error {
 public:
  // Wraps an error value; implicit so any error converts where an `Error`
  // (or a failed `Result`) is expected.
  template <ErrorType E>
  Error(E&& error)  // NOLINT(google-explicit-constructor)
      : impl_(std::make_shared<const std::remove_cvref_t<E>>(std::forward<E>(error))) {}

  // Shares an error already held elsewhere. `impl` must not be null.
  explicit Error(std::shared_ptr<const ErrorProtocol> impl);

  // The held error as `E`, or null when it is of another type.
  template <class E>
  const E* as() const {
    return dynamic_cast<const E*>(impl_.get());
  }
  template <class E>
  bool is() const {
    return as<E>() != nullptr;
  }

  const ErrorProtocol& value() const { return *impl_; }
  const std::shared_ptr<const ErrorProtocol>& shared() const { return impl_; }

  std::string domain() const { return impl_->domain(); }
  std::int64_t code() const { return impl_->code(); }
  std::string description() const { return impl_->description(); }
  std::string localizedDescription() const { return impl_->localizedDescription(); }
  std::optional<std::string> failureReason() const { return impl_->failureReason(); }
  std::optional<std::string> recoverySuggestion() const { return impl_->recoverySuggestion(); }
  std::string debugDescription() const { return impl_->debugDescription(); }

 private:
  std::shared_ptr<const ErrorProtocol> impl_;
};

// A plain error made of a domain, a code and a message, for failures that
// need no type of their own.
class GenericError final : public ErrorProtocol {
 public:
  GenericError(std::string domain, std::int64_t code, std::string message,
               std::optional<std::string> failureReason = std::nullopt,
               std::optional<std::string> recoverySuggestion = std::nullopt);

  std::string domain() const override { return domain_; }
  std::int64_t code() const override { return code_; }
  std::string description() const override;
  std::string localizedDescription() const override { return message_; }
  std::optional<std::string> failureReason() const override { return failureReason_; }
  std::optional<std::string> recoverySuggestion() const override { return recoverySuggestion_; }

 private:
  std::string domain_;
  std::int64_t code_;
  std::string message_;
  std::optional<std::string> failureReason_;
  std::optional<std::string> recoverySuggestion_;
};

}  // namespace nimbrel
