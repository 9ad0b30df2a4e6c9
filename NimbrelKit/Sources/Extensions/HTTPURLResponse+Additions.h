#pragma once

#include "URL/URLRequest.h"

namespace nimbrel {

// A half-open range of HTTP status codes.
struct StatusCodeRange {
  int lowerBound;
  int upperBound;  // not included

  constexpr bool contains(int code) const { return code >= lowerBound && code < upperBound; }
};

// The status codes of a successful answer: 200 up to, not including, 300.
inline constexpr StatusCodeRange acceptableStatusCodes() { return {200, 300}; }

// True when the response's status code is in `acceptableStatusCodes()`.
inline bool isValid(const HTTPURLResponse& response) {
  return acceptableStatusCodes().contains(response.statusCode);
}

}  // namespace nimbrel
