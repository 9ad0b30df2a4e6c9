#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// One step of a coding path: a dictionary key, or an array position. A
// position prints as "Index N" (its string value) and keeps N as its integer
// value, so a path reads `items -> Index 0 -> id`. A plain value, owns its text.
struct CodingKey {
  std::string stringValue;
  std::optional<std::int64_t> intValue;

  CodingKey(std::string key) : stringValue(std::move(key)) {}  // NOLINT
  CodingKey(std::string_view key) : stringValue(key) {}        // NOLINT
  CodingKey(const char* key) : stringValue(key) {}             // NOLINT
  // The key of array element `position`.
  static CodingKey index(std::size_t position);

  bool operator==(const CodingKey&) const = default;
};

// The keys from the top-level value down to the value being coded.
using CodingPath = std::vector<CodingKey>;

// The string values of the keys joined with " -> "; empty for an empty path.
std::string codingPathText(const CodingPath& path);

}  // namespace nimbrel
