#pragma once

#include <cstdint>

namespace nimbrel {

// A day of the proleptic Gregorian calendar, and its count of days since
// 1970-01-01 (the civil calendar algorithms of H. Hinnant, exact for every
// representable year). Pure functions, safe from any thread.
struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31

  bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 of `year`-`month`-`day`; the fields are not checked
// (use `daysInMonth` first where they come from outside).
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

// The calendar day `days` after (or before, when negative) 1970-01-01.
CivilDate civilFromDays(std::int64_t days);

bool isLeapYear(std::int64_t year);

// 28 to 31; `month` must be 1 to 12.
int daysInMonth(std::int64_t year, int month);

}  // namespace nimbrel
