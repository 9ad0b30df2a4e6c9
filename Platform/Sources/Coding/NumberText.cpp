/*
 * Formats numbers with std::to_chars, which ignores the locale, into stack buffers and appends the
 * result.
 */
#include "Coding/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace nimbrel {

void appendJSONNumber(std::string& out, double value) {
  // Non-finite values return early, as the ".0" rule below would otherwise turn "nan" into
  // "nan.0".
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buffer[64];
  // The buffer gets no terminating zero, so the length comes from the end pointer. For 3.0 the
  // digits are "3" and the suffix makes "3.0"; "1e+20" stays as it is.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  const auto length = static_cast<std::size_t>(end - buffer);
  out.append(buffer, length);
  // Integral values print without a point; keep them reading back as doubles.
  if (std::memchr(buffer, '.', length) == nullptr && std::memchr(buffer, 'e', length) == nullptr) {
    out += ".0";
  }
}

void appendJSONNumber(std::string& out, std::int64_t value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

std::string jsonNumberText(double value) {
  std::string out;
  appendJSONNumber(out, value);
  return out;
}

}  // namespace nimbrel
