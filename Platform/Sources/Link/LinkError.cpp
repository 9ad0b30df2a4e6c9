/*
 * Builds the link's error value and its text, such as "Message is not an array (LinkError 1)".
 */
#include "Link/LinkError.h"

#include <utility>

namespace nimbrel {

LinkError::LinkError(Code code, std::string message) : code_(code), message_(std::move(message)) {}

std::string LinkError::description() const {
  return message_ + " (LinkError " + std::to_string(static_cast<std::int64_t>(code_)) + ")";
}

}  // namespace nimbrel
