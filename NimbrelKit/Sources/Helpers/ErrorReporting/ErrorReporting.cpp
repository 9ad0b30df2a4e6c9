/*
 * Funnels errors and informational messages to one replaceable, process-wide handler. Error
 * reports of each kind are first built as a NimbrelError and then pass through report(), which may
 * divert connection errors to the log; info messages go straight to the handler.
 */
#include "Helpers/ErrorReporting/ErrorReporting.h"

#include "Foundation/Precondition.h"
#include "Logging/FileLogger.h"

namespace nimbrel {
namespace {

constinit FileLogger logger(&Logger::Category::package);

Reporting::Handler& storedHandler() {
  // Being a local static, the handler is created on first use, so it exists even for a report made
  // during static initialization. The default does nothing, which lets callers invoke it without a
  // check.
  static Reporting::Handler handler = [](const Reporting::Kind&) {};
  return handler;
}

// The step every error report ends in.
void report(const NimbrelError& error, bool skipInternetConnectionErrors) {
  if (skipInternetConnectionErrors && isInternetConnectionError(error)) {
    logger->info("The Internet connection appears to be offline.");
    return;
  }
  Reporting::handler()(Reporting::Kind::error(error));
}

}  // namespace

const Reporting::Handler& Reporting::handler() { return storedHandler(); }

void Reporting::setHandler(Handler handler) {
  // Calling an empty std::function throws, so an empty handler is stopped here and not at some
  // later report.
  precondition(static_cast<bool>(handler), "Reporting::setHandler with an empty handler");
  storedHandler() = std::move(handler);
}

void reportError(std::string message, std::optional<Error> error, bool skipInternetConnectionErrors,
                 CallSite site) {
  if (error) {
    report(nimbrelError(*error, std::move(message), site), skipInternetConnectionErrors);
  } else {
    report(NimbrelError(std::move(message), site), skipInternetConnectionErrors);
  }
}

NimbrelError reportErrorAndThrow(NimbrelError error) {
  report(error, true);
  return error;
}

void reporting_detail::reportMissingValue(const std::optional<std::string>& valueName,
                                          CallSite site) {
  std::string message = "Unexpected missing value";
  if (valueName) message += ": " + *valueName;
  report(NimbrelError(std::move(message), site), true);
}

void reportInfo(std::string message) {
  Reporting::handler()(Reporting::Kind::info(std::move(message)));
}

}  // namespace nimbrel
