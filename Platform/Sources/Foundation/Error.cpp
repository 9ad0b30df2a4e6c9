/*
 * Guards the shared error handle against null and builds the plain domain, code and message error.
 */
#include "Foundation/Error.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace nimbrel {

Error::Error(std::shared_ptr<const ErrorProtocol> impl) : impl_(std::move(impl)) {
  // The handle's accessors dereference impl_ unchecked, so a null must end here.
  if (!impl_) {
    std::fputs("Error: made from a null error\n", stderr);
    std::abort();
  }
}

GenericError::GenericError(std::string domain, std::int64_t code, std::string message,
                           std::optional<std::string> failureReason,
                           std::optional<std::string> recoverySuggestion)
    : domain_(std::move(domain)),
      code_(code),
      message_(std::move(message)),
      failureReason_(std::move(failureReason)),
      recoverySuggestion_(std::move(recoverySuggestion)) {}

// Domain "POSIX", code 2 and message "gone" give "POSIX error 2: gone"; localizedDescription()
// gives just "gone".
std::string GenericError::description() const {
  return domain_ + " error " + std::to_string(code_) + ": " + message_;
}

}  // namespace nimbrel
