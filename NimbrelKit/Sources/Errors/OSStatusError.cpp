#include "Errors/OSStatusError.h"

#include <cstring>

namespace nimbrel {

std::optional<std::string> OSStatusError::errorDescription() const {
  if (status_ < 0) return std::nullopt;
  // Unlike strerror, strerrordesc_np answers null for an unknown value and
  // does not depend on the locale or a shared buffer.
  const char* text = strerrordesc_np(status_);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

std::string OSStatusError::description() const {
  return "OSStatusError(status: " + std::to_string(status_) + ")";
}

std::string OSStatusError::localizedDescription() const {
  if (auto text = errorDescription()) return *text;
  return "The operation couldn't be completed. (OSStatus error " + std::to_string(status_) + ".)";
}

}  // namespace nimbrel
