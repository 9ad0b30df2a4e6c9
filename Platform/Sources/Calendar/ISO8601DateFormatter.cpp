/*
 * Converts between instants and RFC 3339 text with plain integer calendar arithmetic. Writing
 * shifts the instant by the zone's offset, splits it into days and seconds of the day, and turns
 * the days into a civil date. Reading moves one cursor through the text, checks each field as it
 * comes, and then does the reverse, taking the text's own offset away.
 */
#include "Calendar/ISO8601DateFormatter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace nimbrel {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the civil
// calendar algorithms of H. Hinnant, exact for every representable year).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  year -= month <= 2 ? 1 : 0;
  // Rounds down to a 400-year era for negative years too: year -1 gives -400 / 400 = -1, where
  // plain division would give 0.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  // March is month 0 here, and (153 * m + 2) / 5 is the number of days before month m: for April,
  // 155 / 5 = 31.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days, and 719468 is the day number of 1970-01-01 counted from 0000-03-01.
  // That date gives era 4 and day 135080 of it, 584388 + 135080 = 719468, so the result is 0.
  return era * 146097 + dayOfEra - 719468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

Civil civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on an era's final
  // day: 146096 gives 145999 / 365 = 399, and without it 146000 / 365 would give year 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Division that rounds down, not toward zero, so times before 1970 split properly: -1 over 1000
// gives -1, leaving a remainder of 999.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

// `month` must be 1 to 12, as it indexes the table; dateFrom checks that before calling.
int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `position`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& position, std::size_t count) {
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

// The position moves only on a match, so after a miss the caller can test for something else at
// the same place.
bool literal(std::string_view text, std::size_t& position, char expected) {
  if (position >= text.size() || text[position] != expected) return false;
  ++position;
  return true;
}

}  // namespace

ISO8601DateFormatter::ISO8601DateFormatter(Options options, TimeZone timeZone)
    : options_(options), timeZone_(std::move(timeZone)) {}

std::string ISO8601DateFormatter::stringFrom(Date date) const {
  const bool fraction = options_ == Options::internetDateTimeWithFractionalSeconds;
  const int offset = timeZone_.secondsFromGMT(date);
  const double local = date.secondsSince1970 + offset;
  // Rounding comes before the split into fields so that it can carry: 0.9996 s becomes 1000 ms,
  // written as second 1 and ".000".
  const std::int64_t milliseconds =
      fraction ? std::llround(local * 1000.0) : static_cast<std::int64_t>(std::floor(local)) * 1000;
  const std::int64_t seconds = floorDivide(milliseconds, 1000);
  const std::int64_t days = floorDivide(seconds, 86400);
  // Stays within 0 to 86399 because `days` was rounded down: second -1 is day -1, second 86399, or
  // 23:59:59 on 1969-12-31.
  const std::int64_t secondOfDay = seconds - days * 86400;
  const Civil civil = civilFromDays(days);

  char buffer[64];
  int length = std::snprintf(
      buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(civil.year),
      civil.month, civil.day, static_cast<int>(secondOfDay / 3600),
      static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
  std::string text(buffer, static_cast<std::size_t>(length));
  if (fraction) {
    length = std::snprintf(buffer, sizeof buffer, ".%03d",
                           static_cast<int>(milliseconds - seconds * 1000));
    text.append(buffer, static_cast<std::size_t>(length));
  }
  if (offset == 0) {
    text += 'Z';
  } else {
    // The sign is written separately, so the division works on the magnitude: -12600 gives 210
    // minutes and "-03:30".
    const int minutes = std::abs(offset) / 60;
    length = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+',
                           minutes / 60, minutes % 60);
    text.append(buffer, static_cast<std::size_t>(length));
  }
  return text;
}

std::optional<Date> ISO8601DateFormatter::dateFrom(std::string_view text) const {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !literal(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || *month < 1 || *month > 12 || !literal(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 2);
  if (!day || *day < 1 || *day > daysInMonth(*year, *month) || !literal(text, at, 'T')) {
    return std::nullopt;
  }
  const auto hour = digits(text, at, 2);
  if (!hour || *hour > 23 || !literal(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || *minute > 59 || !literal(text, at, ':')) return std::nullopt;
  const auto second = digits(text, at, 2);
  // A leap second, written as 60, is refused.
  if (!second || *second > 59) return std::nullopt;

  // The fraction as an integer over a power of ten, so that a division
  // rounds it once (".678" reads back as exactly the double 1704164645.678).
  std::int64_t fraction = 0;
  std::int64_t scale = 1;
  const bool wantsFraction = options_ == Options::internetDateTimeWithFractionalSeconds;
  if (literal(text, at, '.')) {
    if (!wantsFraction) return std::nullopt;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits past the ninth are still stepped over, so they don't count as trailing text below.
      if (at - start < 9) {
        fraction = fraction * 10 + (text[at] - '0');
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

  // A zone ahead of GMT reaches a clock time earlier, so its offset is subtracted:
  // 1970-01-01T02:00:00+02:00 gives 7200 - 7200 = 0.
  const std::int64_t seconds =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
  return Date{static_cast<double>(static_cast<long double>(seconds * scale + fraction) /
                                  static_cast<long double>(scale))};
}

}  // namespace nimbrel
