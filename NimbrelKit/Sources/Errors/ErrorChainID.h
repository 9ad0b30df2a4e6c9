#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace nimbrel {

// The identifier a chain of wrapped errors shares: a random (version 4)
// 128-bit UUID. A plain value, safe to copy between threads.
struct ErrorChainID {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh identifier from the system's cryptographic random source.
  static ErrorChainID random();

  // The canonical 36-character text: upper-case hexadecimal in 8-4-4-4-12
  // groups separated by "-".
  std::string uuidString() const;

  bool operator==(const ErrorChainID&) const = default;
};

}  // namespace nimbrel
