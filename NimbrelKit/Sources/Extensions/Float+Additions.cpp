/*
 * Formats a float in one of two ways, chosen by whether dividing by one leaves a remainder.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Extensions/Float+Additions.h"

namespace nimbrel {

std::string pretty(float value) {
  // fmod gives NaN for NaN and for infinities, so they fail this test and reach the checks below.
  if (std::fmod(value, 1.0f) == 0.0f) {
    // The largest float has 39 digits, so 64 bytes hold any whole value with its sign.
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace nimbrel
