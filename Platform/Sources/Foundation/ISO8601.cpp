/*
 * Writes an instant as date-time text and reads such text back. Writing shifts the instant by the
 * offset, splits it into days and seconds of the day, and lets `civilFromDays` find the date.
 * Reading moves one position through the text from field to field, gives up at the first mismatch,
 * then joins the fields through `daysFromCivil` and takes the offset off again.
 */
#include "Foundation/ISO8601.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Foundation/CivilDate.h"

namespace nimbrel {
namespace {

// Plain division rounds toward zero, which would put times before 1970 in the wrong second or day:
// -1 / 1000 is 0, while this gives -1.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

// Reads exactly `count` digits at `position`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& position, std::size_t count) {
  // The length is checked before any character is read, and `position` moves only once all the
  // digits are good.
  if (position + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[position + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  position += count;
  return value;
}

// A mismatch leaves `position` where it was, so the parser can try '.' or 'Z' and go on with
// another form at the same place.
bool literal(std::string_view text, std::size_t& position, char expected) {
  if (position >= text.size() || text[position] != expected) return false;
  ++position;
  return true;
}

}  // namespace

std::string iso8601String(Date date, int offsetSeconds, ISO8601Fraction fraction) {
  const bool withFraction = fraction == ISO8601Fraction::milliseconds;
  const double local = date.secondsSince1970 + offsetSeconds;
  // Rounding comes before the split into fields, so a carry reaches all of them: 59.9996 s becomes
  // 60000 ms and is written as 00:01:00.000, not as second 59 with a fraction of 1000.
  const std::int64_t milliseconds = withFraction
                                        ? std::llround(local * 1000.0)
                                        : static_cast<std::int64_t>(std::floor(local)) * 1000;
  const std::int64_t seconds = floorDivide(milliseconds, 1000);
  const std::int64_t days = floorDivide(seconds, 86400);
  // Falls in 0 to 86399 also before 1970: second -1 is day -1, second 86399, thus
  // 1969-12-31T23:59:59.
  const std::int64_t secondOfDay = seconds - days * 86400;
  const CivilDate civil = civilFromDays(days);

  char buffer[64];
  int length = std::snprintf(
      buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(civil.year),
      civil.month, civil.day, static_cast<int>(secondOfDay / 3600),
      static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
  std::string text(buffer, static_cast<std::size_t>(length));
  if (withFraction) {
    length = std::snprintf(buffer, sizeof buffer, ".%03d",
                           static_cast<int>(milliseconds - seconds * 1000));
    text.append(buffer, static_cast<std::size_t>(length));
  }
  if (offsetSeconds == 0) {
    text += 'Z';
  } else {
    // The sign is written apart, so the parts are taken from the absolute value: -19800 gives 330
    // minutes, then "-05:30".
    const int minutes = std::abs(offsetSeconds) / 60;
    length = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                           minutes / 60, minutes % 60);
    text.append(buffer, static_cast<std::size_t>(length));
  }
  return text;
}

std::optional<Date> parseISO8601(std::string_view text, ISO8601Fraction fraction) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !literal(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || *month < 1 || *month > 12 || !literal(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 2);
  // `daysInMonth` indexes a table by month, so the month's range has to be checked before this
  // call.
  if (!day || *day < 1 || *day > daysInMonth(*year, *month) || !literal(text, at, 'T')) {
    return std::nullopt;
  }
  const auto hour = digits(text, at, 2);
  if (!hour || *hour > 23 || !literal(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || *minute > 59 || !literal(text, at, ':')) return std::nullopt;
  const auto second = digits(text, at, 2);
  if (!second || *second > 59) return std::nullopt;

  // The fraction as an integer over a power of ten, so that a division
  // rounds it once (".678" reads back as exactly the double 1704164645.678).
  std::int64_t fractionDigits = 0;
  std::int64_t scale = 1;
  const bool wantsFraction = fraction == ISO8601Fraction::milliseconds;
  if (literal(text, at, '.')) {
    if (!wantsFraction) return std::nullopt;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits past the ninth no longer count but still move `at`, so the offset is looked for
      // after the whole fraction.
      if (at - start < 9) {
        fractionDigits = fractionDigits * 10 + (text[at] - '0');
        scale *= 10;
      }
      ++at;
    }
    if (at == start) return std::nullopt;
  } else if (wantsFraction) {
    return std::nullopt;
  }

  std::int64_t offset = 0;
  if (literal(text, at, 'Z')) {
    offset = 0;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const bool negative = text[at] == '-';
    ++at;
    const auto offsetHours = digits(text, at, 2);
    if (!offsetHours || *offsetHours > 23 || !literal(text, at, ':')) return std::nullopt;
    const auto offsetMinutes = digits(text, at, 2);
    if (!offsetMinutes || *offsetMinutes > 59) return std::nullopt;
    offset = (*offsetHours * 3600 + *offsetMinutes * 60) * (negative ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  // The fields are local time, so an offset east of GMT is subtracted: 05:04:05+02:00 has offset
  // 7200 and gives 03:04:05Z.
  const std::int64_t seconds =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  return Date{static_cast<double>(static_cast<long double>(seconds * scale + fractionDigits) /
                                  static_cast<long double>(scale))};
}

}  // namespace nimbrel
