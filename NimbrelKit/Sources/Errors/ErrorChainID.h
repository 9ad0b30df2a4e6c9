#pragma once

#include <string>

#include "Foundation/UUID.h"

namespace nimbrel {

// The identifier a chain of wrapped errors shares: a random (version 4)
// UUID. A plain value, safe to copy between threads.
struct ErrorChainID {
  UUID uuid;

  // A fresh identifier from the system's cryptographic random source.
  static ErrorChainID random() { return ErrorChainID{UUID::random()}; }

  // The canonical 36-character text: upper-case hexadecimal in 8-4-4-4-12
  // groups separated by "-".
  std::string uuidString() const { return uuid.uuidString(); }

  bool operator==(const ErrorChainID&) const = default;
};

}  // namespace nimbrel
