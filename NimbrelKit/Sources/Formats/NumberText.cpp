#include "Formats/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace nimbrel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit of a decimal text
// (2 for "123.4", -3 for "0.001e0"), exponent included, saturated to a wide
// range; only its sign matters to the caller.
long decimalMagnitude(std::string_view text) {
  const std::size_t exponentAt = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, exponentAt);
  long exponent = 0;
  if (exponentAt != std::string_view::npos) {
    std::string_view digits = text.substr(exponentAt + 1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    for (char c : digits) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  const std::size_t point = mantissa.find('.');
  const std::size_t integerDigits = point == std::string_view::npos ? mantissa.size() : point;
  const std::size_t firstSignificant = mantissa.find_first_of("123456789");
  if (firstSignificant == std::string_view::npos) return -1;  // zero never overflows
  long magnitude = 0;
  if (firstSignificant < integerDigits) {
    magnitude =
        static_cast<long>(std::min<std::size_t>(integerDigits - firstSignificant, 1'000'000'000));
  } else {
    magnitude =
        -static_cast<long>(std::min<std::size_t>(firstSignificant - integerDigits, 1'000'000'000));
  }
  return magnitude + exponent;
}

}  // namespace

std::optional<std::int64_t> parseInt64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !isDigit(digits.front())) return std::nullopt;
  // from_chars takes a leading "-" itself but never a "+".
  const char* begin = text.front() == '+' ? digits.data() : text.data();
  const char* end = text.data() + text.size();
  std::int64_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value, 10);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<double> parseDouble(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // from_chars would take "-" itself and so accept "+-1"; only a digit, a
  // point or a letter of inf/nan may follow the one sign.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  const char* end = body.data() + body.size();
  double value = 0;
  const auto [stop, error] = std::from_chars(body.data(), end, value, std::chars_format::general);
  if (stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Out of range either way: the decimal magnitude tells overflow from underflow.
    const bool tiny = decimalMagnitude(body) < 0;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace nimbrel
