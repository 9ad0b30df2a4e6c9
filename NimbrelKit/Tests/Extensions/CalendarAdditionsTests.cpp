#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "Calendar/Locale.h"
#include "Calendar/TimeZone.h"
#include "Extensions/Calendar+Additions.h"

namespace nimbrel {
namespace {

// The instant of a wall time in New York (EST, UTC-5, for the winter dates
// used here).
Date newYorkWinter(int year, int month, int day, int hour = 12) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour + 5;
  return Date{static_cast<double>(timegm(&parts))};
}

Calendar newYorkCalendar(int firstWeekday) {
  return Calendar(*TimeZone::named("America/New_York"), Locale("en_US"))
      .withFirstWeekday(firstWeekday);
}

TEST(CalendarAdditionsTest, ThisAndNextWeekAcrossTheYearEnd) {
  // Now: Wednesday 2025-12-31, 12:00 in New York. Weeks start on Sunday:
  // this week is Dec 28 - Jan 3, next week Jan 4 - Jan 10.
  const FixedClock clock(newYorkWinter(2025, 12, 31));
  const Calendar calendar = newYorkCalendar(1);
  struct Case {
    Date date;
    bool thisWeek, nextWeek, thisMonth, thisYear;
  };
  const std::vector<Case> cases = {
      {newYorkWinter(2025, 12, 31), true, false, true, true},
      {newYorkWinter(2025, 12, 28, 0), true, false, true, true},
      {newYorkWinter(2025, 12, 27, 23), false, false, true, true},
      {newYorkWinter(2026, 1, 3, 23), true, false, false, false},
      {newYorkWinter(2026, 1, 4, 0), false, true, false, false},
      {newYorkWinter(2026, 1, 10, 23), false, true, false, false},
      {newYorkWinter(2026, 1, 11, 0), false, false, false, false},
      {newYorkWinter(2025, 1, 1), false, false, false, true},
      {newYorkWinter(2024, 12, 31), false, false, false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].date.description());
    EXPECT_EQ(isDateInThisWeek(calendar, cases[i].date, clock), cases[i].thisWeek);
    EXPECT_EQ(isDateInNextWeek(calendar, cases[i].date, clock), cases[i].nextWeek);
    EXPECT_EQ(isDateInThisMonth(calendar, cases[i].date, clock), cases[i].thisMonth);
    EXPECT_EQ(isDateInThisYear(calendar, cases[i].date, clock), cases[i].thisYear);
  }
}

TEST(CalendarAdditionsTest, TheCalendarsZoneAndFirstWeekdayDecide) {
  // Sunday 2026-01-04 00:00 in New York is Saturday 21:00 in Los Angeles.
  const FixedClock clock(newYorkWinter(2026, 1, 7));  // a Wednesday
  const Date sundayEarly = newYorkWinter(2026, 1, 4, 0);
  EXPECT_TRUE(isDateInThisWeek(newYorkCalendar(1), sundayEarly, clock));
  // Weeks starting on Monday put that Sunday in the week before.
  EXPECT_FALSE(isDateInThisWeek(newYorkCalendar(2), sundayEarly, clock));

  const Calendar losAngeles =
      Calendar(*TimeZone::named("America/Los_Angeles"), Locale("en_US")).withFirstWeekday(1);
  EXPECT_FALSE(isDateInThisWeek(losAngeles, sundayEarly, clock));  // Saturday 21:00 there

  // New Year's Eve evening in New York is already January in UTC.
  const FixedClock january(newYorkWinter(2026, 1, 15));
  const Date newYearsEve = newYorkWinter(2025, 12, 31, 22);
  EXPECT_FALSE(isDateInThisMonth(newYorkCalendar(1), newYearsEve, january));
  const Calendar utc = Calendar(TimeZone::gmt(), Locale("en_US"));
  EXPECT_TRUE(isDateInThisMonth(utc, newYearsEve, january));
  EXPECT_TRUE(isDateInThisYear(utc, newYearsEve, january));
}

}  // namespace
}  // namespace nimbrel
