/*
 * Builds the texts of system-call and network failures. In both error types localizedDescription()
 * makes the readable sentence and description() adds the numeric code to that same sentence, so a
 * change to the first shows in both. The words for an errno are looked up when the text is asked
 * for, not when the error is made.
 */
#include "Foundation/SystemError.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace nimbrel {
namespace {

std::string errnoText(int value) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(value, buffer, sizeof buffer);
  return text != nullptr ? text : "Unknown error";
}

}  // namespace

SystemError::SystemError(int errnoValue, std::string operation, std::string subject)
    : errno_(errnoValue), operation_(std::move(operation)), subject_(std::move(subject)) {}

SystemError SystemError::fromErrno(std::string operation, std::string subject) {
  // Copied before the object is built, so nothing done while building it can change the number
  // reported.
  const int saved = errno;
  return SystemError(saved, std::move(operation), std::move(subject));
}

std::string SystemError::localizedDescription() const {
  std::string text = operation_;
  // "open" on "/tmp/a" reads "open /tmp/a: ..."; with no subject the colon follows the operation
  // directly.
  if (!subject_.empty()) text += " " + subject_;
  return text + ": " + errnoText(errno_);
}

std::string SystemError::description() const {
  return localizedDescription() + " (errno " + std::to_string(errno_) + ")";
}

URLError::URLError(Code code, std::string message) : code_(code), message_(std::move(message)) {}

std::string URLError::localizedDescription() const {
  // A message given at construction replaces the fixed text whatever the code is.
  if (!message_.empty()) return message_;
  switch (code_) {
    case cancelled:
      return "cancelled";
    case timedOut:
      return "The request timed out.";
    case unsupportedURL:
      return "unsupported URL";
    case httpTooManyRedirects:
      return "too many HTTP redirects";
    case dataLengthExceedsMaximum:
      return "The resource exceeds the maximum size.";
    case secureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case cannotFindHost:
      return "A server with the specified hostname could not be found.";
    case cannotConnectToHost:
      return "Could not connect to the server.";
    case networkConnectionLost:
      return "The network connection was lost.";
    case notConnectedToInternet:
      return "The Internet connection appears to be offline.";
    case badServerResponse:
      return "The server returned a bad response.";
    case unknown:
      break;
  }
  // Reached by `unknown` and by a number that matches no enumerator. The switch has no default
  // label, so compilers can warn about a new code without a text.
  return "An unknown network error occurred.";
}

std::string URLError::description() const {
  return "URLError(" + std::to_string(code_) + "): " + localizedDescription();
}

}  // namespace nimbrel
