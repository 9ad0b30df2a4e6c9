/*
 * Turns a stored value, or its absence, into the integer, double, boolean or string a caller asked
 * for, without ever reporting failure. The coerce functions switch on the value's kind: scalars
 * convert directly, strings go through the leading-number parsers or the boolean prefix test, and
 * other kinds fall to the same answer as a missing key. Nothing here keeps state, so calls need no
 * order or locking.
 */
#include "Defaults/ValueCoercion.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace nimbrel {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Converting a NaN or out-of-range double to an integer is undefined in C++, so those cases are
// answered before the cast.
std::int64_t truncateSaturating(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; anything at or past it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  // The test must include equality: INT64_MAX has no exact double, and 2^63 itself already lies
  // one past it.
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  // The cast drops the fraction toward zero, so 2.7 gives 2 and -2.7 gives -2.
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t leadingInteger(std::string_view text) {
  text = skipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Accumulate as a negative number: its range includes INT64_MIN.
  std::int64_t accumulated = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  bool overflowed = false;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. Division truncates toward
    // zero, which makes the bound exact: after 922337203685477580, a digit 8 passes and lands on
    // INT64_MIN, while a digit 9 gives the bound -922337203685477579 and overflows.
    if (accumulated < (kMin + digit) / 10) {
      overflowed = true;
      break;
    }
    accumulated = accumulated * 10 - digit;
  }
  if (overflowed) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
  if (negative) return accumulated;
  // Positive 9223372036854775808 reaches INT64_MIN without setting the overflow flag, and negating
  // that would overflow, so it saturates here.
  return accumulated == kMin ? std::numeric_limits<std::int64_t>::max() : -accumulated;
}

double leadingDouble(std::string_view text) {
  text = skipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only plain decimal forms: no "inf", "nan" or hexadecimal.
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) {
    // This also rejects a second sign: from_chars accepts a minus itself, so "+-5" would otherwise
    // be read as a number.
    return 0;
  }
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // On a range error from_chars leaves value unchanged but still sets end past the matched number,
  // so the exponent can be inspected: "1e-999" becomes 0 and "1e999" infinity.
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: tell which by the exponent sign
    // and the digits before it.
    const std::string_view parsed(text.data(), static_cast<std::size_t>(end - text.data()));
    const auto exponent = parsed.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < parsed.size() &&
                      parsed[exponent + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc()) {
    // Reached when no digits follow, as for a lone ".".
    return 0;
  }
  // The sign was stripped before parsing, so it is applied here, also to infinity: "-1e999" gives
  // negative infinity.
  return negative ? -value : value;
}

std::int64_t coerceToInteger(const std::optional<Value>& value) {
  if (!value) return 0;
  switch (value->kind()) {
    case Value::Kind::integer:
      return *value->integerValue();
    case Value::Kind::real:
      return truncateSaturating(*value->doubleValue());
    case Value::Kind::boolean:
      return *value->boolValue() ? 1 : 0;
    case Value::Kind::string:
      return leadingInteger(*value->stringValue());
    default:
      return 0;
  }
}

double coerceToDouble(const std::optional<Value>& value) {
  if (!value) return 0;
  switch (value->kind()) {
    case Value::Kind::integer:
      // Integers beyond 2^53 in magnitude may round to a neighbouring double.
      return static_cast<double>(*value->integerValue());
    case Value::Kind::real:
      return *value->doubleValue();
    case Value::Kind::boolean:
      return *value->boolValue() ? 1 : 0;
    case Value::Kind::string:
      return leadingDouble(*value->stringValue());
    default:
      return 0;
  }
}

bool coerceToBoolean(const std::optional<Value>& value) {
  if (!value) return false;
  switch (value->kind()) {
    case Value::Kind::boolean:
      return *value->boolValue();
    case Value::Kind::integer:
      return *value->integerValue() != 0;
    case Value::Kind::real:
      return *value->doubleValue() != 0;
    case Value::Kind::string: {
      std::string_view text = skipBlanks(*value->stringValue());
      // At most one sign is dropped, then zeros: "-07" leaves "7" and is true, "000" leaves
      // nothing and is false. "0.5" leaves ".5" and is false, although a stored real 0.5 is true.
      if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
      while (!text.empty() && text.front() == '0') text.remove_prefix(1);
      if (text.empty()) return false;
      const char first = text.front();
      return first == 'Y' || first == 'y' || first == 'T' || first == 't' ||
             (first >= '1' && first <= '9');
    }
    default:
      return false;
  }
}

std::optional<std::string> coerceToString(const std::optional<Value>& value) {
  if (!value) return std::nullopt;
  switch (value->kind()) {
    case Value::Kind::string:
      return *value->stringValue();
    case Value::Kind::integer:
      return std::to_string(*value->integerValue());
    case Value::Kind::real:
      return numberText(*value->doubleValue());
    case Value::Kind::boolean:
      return std::string(*value->boolValue() ? "1" : "0");
    default:
      return std::nullopt;
  }
}

std::string numberText(double value) {
  std::string text = doubleDescription(value);
  // Only a final ".0" is cut, so "2.0" becomes "2" while "1.5" and "1e+20" stay whole.
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

}  // namespace nimbrel
