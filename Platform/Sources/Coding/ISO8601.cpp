/*
 * Converts between seconds since 1970 and ISO 8601 text by integer arithmetic on day numbers, with
 * no use of the system's time zone or locale data. Writing splits the seconds into a day number
 * and a second of the day, and civilFromDays turns the day into a date. Reading goes the other
 * way: check the fixed layout, check the ranges, then let daysFromCivil produce the day number and
 * subtract the zone offset.
 */
#include "Coding/ISO8601.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace nimbrel {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil), valid far beyond any date JSON carries.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last. For 1970-01-01 this gives year 1969, era 4, year of era 369, day of year 306 and
  // day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Inverse of daysFromCivil. Day 0 becomes 719468, so era 4, day of era 135080, year of era 369,
// day of year 306 and mp 10, which is January 1; the final step moves the year from 1969 to 1970.
Civil civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {year + (month <= 2 ? 1 : 0), month, day};
}

bool isLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be in 1...12, since it indexes the table.
unsigned daysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `pos`.
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

}  // namespace

std::string iso8601Text(Date date) {
  const auto seconds = static_cast<std::int64_t>(std::floor(date.secondsSince1970));
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  // Division truncates towards zero, so times before 1970 need a borrow from the day. For -0.5 the
  // floor is -1, which becomes second 86399 of day -1: 1969-12-31T23:59:59Z.
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    days -= 1;
  }
  const Civil civil = civilFromDays(days);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<long long>(civil.year), civil.month, civil.day,
                static_cast<long long>(secondOfDay / 3600),
                static_cast<long long>(secondOfDay / 60 % 60),
                static_cast<long long>(secondOfDay % 60));
  return buffer;
}

std::optional<Date> parseISO8601(std::string_view text) {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test must come before the first direct index; 20 characters is the shortest form,
  // ending in "Z", and it also keeps substr(19) in range.
  if (!readDigits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day) ||
      text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
      !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::int64_t offsetSeconds = 0;
  const std::string_view zone = text.substr(19);
  if (zone != "Z") {
    unsigned offsetHours = 0, offsetMinutes = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
        !readDigits(zone, 1, 2, offsetHours) || zone[3] != ':' ||
        !readDigits(zone, 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
      return std::nullopt;
    }
    offsetSeconds = static_cast<std::int64_t>(offsetHours * 3600 + offsetMinutes * 60);
    if (zone[0] == '-') offsetSeconds = -offsetSeconds;
  }
  const std::int64_t days = daysFromCivil(year, month, day);
  // Local time is ahead of UTC for a positive offset, so the offset is subtracted: 00:30:00+01:00
  // is 23:30:00 UTC of the day before.
  const std::int64_t seconds =
      days * 86400 + static_cast<std::int64_t>(hour * 3600 + minute * 60 + second) - offsetSeconds;
  return Date{static_cast<double>(seconds)};
}

}  // namespace nimbrel
