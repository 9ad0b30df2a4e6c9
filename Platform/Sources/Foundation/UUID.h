#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// A 128-bit universally unique identifier. A plain value, safe to copy
// between threads.
struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh random (version 4, RFC 4122 variant) identifier from the
  // kernel's generator; where the system offers none, from the source behind
  // std::random_device, so a caller always gets an identifier.
  static UUID random();

  // The identifier of the canonical text: 32 hex digits of either case in
  // 8-4-4-4-12 groups separated by "-". Nothing for any other text (no
  // braces, no "urn:uuid:", no missing or extra dashes).
  static std::optional<UUID> parse(std::string_view text);

  // The canonical 36-character text: upper-case hex digits in 8-4-4-4-12
  // groups separated by "-".
  std::string uuidString() const;

  bool operator==(const UUID&) const = default;
};

}  // namespace nimbrel
