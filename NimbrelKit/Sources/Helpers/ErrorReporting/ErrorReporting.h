#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Errors/NimbrelError.h"
#include "Foundation/Error.h"
#include "Logging/CallSite.h"

namespace nimbrel {

// The process-wide destination of error and information reports.
namespace Reporting {

// One report: an error, or an informational message.
class Kind {
 public:
  static Kind error(NimbrelError error) { return Kind(std::move(error)); }
  static Kind info(std::string message) { return Kind(std::move(message)); }

  // The error of an error report; null for an info report.
  const NimbrelError* errorValue() const { return std::get_if<NimbrelError>(&value_); }
  // The message of an info report; null for an error report.
  const std::string* infoMessage() const { return std::get_if<std::string>(&value_); }

 private:
  explicit Kind(NimbrelError error) : value_(std::move(error)) {}
  explicit Kind(std::string message) : value_(std::move(message)) {}

  std::variant<NimbrelError, std::string> value_;
};

// Receives every report, synchronously on the reporting thread, so it must be
// thread-safe. Must not be empty.
using Handler = std::function<void(const Kind&)>;

// The current handler; one that does nothing until replaced.
const Handler& handler();
// Replaces the handler. A plain process-wide variable without a lock: set
// it during start-up, before reports can happen.
void setHandler(Handler handler);

}  // namespace Reporting

// Reports a failure that cannot be handed back to a caller: `error`, when
// given, wrapped with `message` at the call site (the message is dropped for
// an internet-connection error), else a message-only error at the call site.
// With `skipInternetConnectionErrors` (the default), an internet-connection
// error only logs "The Internet connection appears to be offline." at info
// level through this file's logger and never reaches the handler. Never
// fails.
void reportError(std::string message, std::optional<Error> error = std::nullopt,
                 bool skipInternetConnectionErrors = true, CallSite site = CallSite::current());

// Reports `error` with the network filter on and hands it back, for the
// caller to return as its failure: `return reportErrorAndThrow(error);` in a
// function returning a Result. (Nothing is thrown in this code base; the
// name says that the error is raised to the caller after being reported.)
[[nodiscard]] NimbrelError reportErrorAndThrow(NimbrelError error);

// Reports "Unexpected missing value" (followed by ": " and `valueName` when
// given) as a message-only error at the call site, with the network filter
// on, and returns `fallback` unchanged.
namespace reporting_detail {
void reportMissingValue(const std::optional<std::string>& valueName, CallSite site);
}  // namespace reporting_detail

template <class T>
T reportMissingValue(T fallback, const std::optional<std::string>& valueName = std::nullopt,
                     CallSite site = CallSite::current()) {
  reporting_detail::reportMissingValue(valueName, site);
  return fallback;
}

// Hands an info report with `message` to the handler; no filter, no logging.
void reportInfo(std::string message);

}  // namespace nimbrel
