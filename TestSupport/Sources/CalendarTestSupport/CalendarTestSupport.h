#pragma once

#include <ctime>
#include <optional>
#include <ostream>

#include "Calendar/Calendar.h"
#include "Calendar/Locale.h"
#include "Calendar/TimeZone.h"
#include "Foundation/Date.h"

namespace nimbrel {

// Failure messages show instants as text.
inline void PrintTo(const Date& date, std::ostream* out) { *out << date.description(); }

}  // namespace nimbrel

namespace nimbrel::testing {

// The instant of a UTC wall time.
inline Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return Date{static_cast<double>(timegm(&parts))};
}

inline TimeZone zone(const char* identifier) { return *TimeZone::named(identifier); }
inline TimeZone newYork() { return zone("America/New_York"); }
// Kyiv moves its clocks on 2024-03-31 (03:00 EET -> 04:00 EEST) and on
// 2024-10-27 (04:00 EEST -> 03:00 EET).
inline TimeZone kyiv() { return zone("Europe/Kyiv"); }

inline Calendar calendar(TimeZone timeZone, int firstWeekday, const char* locale = "en_US") {
  return Calendar(std::move(timeZone), Locale(locale)).withFirstWeekday(firstWeekday);
}

}  // namespace nimbrel::testing
