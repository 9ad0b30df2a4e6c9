#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "Foundation/Value.h"
#include "JSON/JSONParser.h"

namespace nimbrel::detail {

struct JSONScanFailure {
  std::string reason;
  std::size_t offset;
};

// A plain recursive-descent JSON reader, strict to RFC 8259 with the same
// rules as `parseJSON`. It is the slow path: `parseJSON` runs it only when the
// SIMD parser rejects the text, to find the offending byte and to read the
// integers beyond 64 bits that the SIMD parser refuses (they become doubles).
// Recursion is bounded by `options.maxDepth`.
std::variant<Value, JSONScanFailure> scanJSON(std::string_view text,
                                              const JSONReadOptions& options);

}  // namespace nimbrel::detail
