#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Error.h"

namespace nimbrel {

// A status code returned by a system or cryptography call, as an error.
//
// On this platform status codes are errno-style values (what the system
// calls and the project's OpenSSL wrappers report), so the platform's
// message for a status is the C library's description of that errno value.
// A value the C library does not know (including every negative one) has
// no message. An immutable value.
class OSStatusError final : public ErrorProtocol {
 public:
  explicit OSStatusError(std::int32_t status) : status_(status) {}

  std::int32_t status() const { return status_; }

  // The platform's message for the status, or nothing when it has none.
  std::optional<std::string> errorDescription() const;

  std::string domain() const override { return "OSStatus"; }
  std::int64_t code() const override { return status_; }
  // "OSStatusError(status: <n>)".
  std::string description() const override;
  // `errorDescription()`, else "The operation couldn't be completed.
  // (OSStatus error <n>.)".
  std::string localizedDescription() const override;

 private:
  std::int32_t status_;
};

}  // namespace nimbrel
