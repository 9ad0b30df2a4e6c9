/*
 * Checks calendar arithmetic, comparison and configuration against fixed instants, mostly in Kyiv
 * and New York, where daylight saving makes some local days shorter or longer than 24 hours.
 * Expected instants are written in UTC, so they show which offset must have been applied: two
 * hours ahead in Kyiv in winter and three in summer, five behind in New York in winter and four in
 * summer. The number given to the calendar helper is the first weekday, 1 for Sunday and 2 for
 * Monday. The check of the user's own zone runs only when TZ names New York.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Calendar/Calendar.h"
#include "CalendarTestSupport/CalendarTestSupport.h"

namespace nimbrel {
namespace {

using testing::calendar;
using testing::kyiv;
using testing::newYork;
using testing::utc;

// A skipped time moves to the first instant after the gap: in Kyiv on March 31 both 03:00 and
// 03:30 give 01:00 UTC, which is 04:00 EEST. A repeated time takes its first occurrence: 03:30 on
// October 27 is 00:30 UTC at three hours ahead, not 01:30 UTC at two. Hour 24 and minute 60 give
// no date instead of carrying over.
TEST(CalendarSetTime, GapsGoForwardAndRepeatedHoursTakeTheFirst) {
  struct Case {
    const char* name;
    TimeZone zone;
    Date day;  // any instant of the local day
    int hour, minute;
    std::optional<Date> expected;
  };
  const Case cases[] = {
      {"Kyiv plain day", kyiv(), utc(2024, 1, 2, 10), 20, 0, utc(2024, 1, 2, 18)},
      {"Kyiv gap 03:00 -> 04:00 EEST", kyiv(), utc(2024, 3, 31, 10), 3, 0, utc(2024, 3, 31, 1)},
      {"Kyiv inside gap", kyiv(), utc(2024, 3, 31, 10), 3, 30, utc(2024, 3, 31, 1)},
      {"Kyiv after gap is EEST", kyiv(), utc(2024, 3, 31, 10), 12, 0, utc(2024, 3, 31, 9)},
      {"Kyiv repeated hour, first", kyiv(), utc(2024, 10, 27, 10), 3, 30, utc(2024, 10, 27, 0, 30)},
      {"Kyiv after repeat is EET", kyiv(), utc(2024, 10, 27, 10), 12, 0, utc(2024, 10, 27, 10)},
      {"New York gap", newYork(), utc(2024, 3, 10, 17), 2, 30, utc(2024, 3, 10, 7)},
      {"New York repeated hour", newYork(), utc(2024, 11, 3, 17), 1, 30, utc(2024, 11, 3, 5, 30)},
      // 23:30 UTC on Jan 1 is already Jan 2 in Kyiv: the local day counts.
      {"Kyiv local day, not UTC day", kyiv(), utc(2024, 1, 1, 23, 30), 9, 0, utc(2024, 1, 2, 7)},
      {"hour out of range", kyiv(), utc(2024, 1, 2), 24, 0, std::nullopt},
      {"minute out of range", kyiv(), utc(2024, 1, 2), 9, 60, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Calendar cal = calendar(c.zone, 1);
    const auto result = cal.dateBySettingHour(c.hour, c.minute, 0, c.day);
    // A mismatch here ends the whole test, so later cases are not run.
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(result, c.expected);
    }
  }
}

TEST(CalendarArithmetic, DaysKeepTheWallTimeAcrossDaylightSaving) {
  const Calendar kyivCalendar = calendar(kyiv(), 2);
  // Noon EET plus one day is noon EEST: 23 hours later.
  EXPECT_EQ(kyivCalendar.dateByAdding(CalendarComponent::day, 1, utc(2024, 3, 30, 10)),
            utc(2024, 3, 31, 9));
  // The way back is 23 hours as well, from noon EEST to noon EET.
  EXPECT_EQ(kyivCalendar.dateByAdding(CalendarComponent::day, -1, utc(2024, 3, 31, 9)),
            utc(2024, 3, 30, 10));
  // Hours count elapsed time, unlike days: 02:30 EET plus one hour is 04:30 EEST, as the clock
  // skips the hour between.
  EXPECT_EQ(kyivCalendar.dateByAdding(CalendarComponent::hour, 1, utc(2024, 3, 31, 0, 30)),
            utc(2024, 3, 31, 1, 30));
  // Midnight comes before the switch, so it takes the winter offset although the given instant is
  // already in summer time.
  EXPECT_EQ(kyivCalendar.startOfDay(utc(2024, 3, 31, 12)), utc(2024, 3, 30, 22));

  const Calendar nyCalendar = calendar(newYork(), 1);
  EXPECT_EQ(nyCalendar.dateByAdding(CalendarComponent::day, 1, utc(2024, 3, 9, 17)),
            utc(2024, 3, 10, 16));
  // The same rule in New York: midnight is still five hours behind UTC, though noon that day is
  // four behind.
  EXPECT_EQ(nyCalendar.startOfDay(utc(2024, 3, 10, 16)), utc(2024, 3, 10, 5));
}

TEST(CalendarComponents, ReadAndBuildInTheCalendarsZone) {
  const Calendar cal = calendar(kyiv(), 2);
  // 2024-01-06 23:30 UTC is Sunday 2024-01-07 01:30 in Kyiv.
  const DateComponents parts = cal.dateComponents(utc(2024, 1, 6, 23, 30));
  EXPECT_EQ(parts.year, 2024);
  EXPECT_EQ(parts.month, 1);
  EXPECT_EQ(parts.day, 7);
  EXPECT_EQ(parts.hour, 1);
  EXPECT_EQ(parts.minute, 30);
  // Weekdays run from 1 for Sunday to 7 for Saturday, whatever the first weekday is; this calendar
  // starts on Monday.
  EXPECT_EQ(parts.weekday, 1);
  // This is 23:59 on Saturday in Kyiv, the last minute before the local day changes.
  EXPECT_EQ(cal.weekday(utc(2024, 1, 6, 21, 59)), 7);

  DateComponents day;
  day.year = 2024;
  day.month = 3;
  day.day = 31;
  // With no hour set the date is local midnight, here 22:00 UTC on the day before.
  EXPECT_EQ(cal.date(day), utc(2024, 3, 30, 22));
  day.month = 13;  // carries into the next year
  day.day = 1;
  // Month 13 of 2024 is January 2025, whose first midnight in Kyiv is 22:00 UTC on December 31.
  EXPECT_EQ(cal.date(day), utc(2024, 12, 31, 22));
}

// Months match only within the same year, so January 2023 and January 2024 differ. Weeks may cross
// a year's end: December 31, 2024 and January 1, 2025 fall in one week.
TEST(CalendarComparison, WeeksFollowTheFirstWeekday) {
  struct Case {
    const char* name;
    int firstWeekday;
    Date a, b;
    CalendarComponent granularity;
    bool same;
  };
  // Local noons in New York: Sat 2024-01-06, Sun 01-07, Mon 01-08.
  const Date saturday = utc(2024, 1, 6, 17), sunday = utc(2024, 1, 7, 17),
             monday = utc(2024, 1, 8, 17);
  const Case cases[] = {
      {"Sunday-first: Sat and Sun apart", 1, saturday, sunday, CalendarComponent::weekOfYear,
       false},
      {"Sunday-first: Sun and Mon together", 1, sunday, monday, CalendarComponent::weekOfYear,
       true},
      {"Monday-first: Sat and Sun together", 2, saturday, sunday, CalendarComponent::weekOfYear,
       true},
      {"Monday-first: Sun and Mon apart", 2, sunday, monday, CalendarComponent::weekOfYear, false},
      {"week across New Year", 1, utc(2024, 12, 31, 17), utc(2025, 1, 1, 17),
       CalendarComponent::weekOfYear, true},
      {"month", 1, utc(2024, 1, 31, 17), utc(2024, 2, 1, 17), CalendarComponent::month, false},
      {"same month, other year", 1, utc(2023, 1, 10, 17), utc(2024, 1, 10, 17),
       CalendarComponent::month, false},
      {"year", 1, utc(2024, 1, 1, 17), utc(2024, 12, 31, 17), CalendarComponent::year, true},
      // 04:30 UTC Jan 1 is still Dec 31 in New York.
      {"year by local time", 1, utc(2024, 1, 1, 4, 30), utc(2023, 12, 31, 17),
       CalendarComponent::year, true},
      {"day by local time", 1, utc(2024, 1, 2, 4), utc(2024, 1, 1, 6), CalendarComponent::day,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(calendar(newYork(), c.firstWeekday).isDate(c.a, c.b, c.granularity), c.same);
  }
}

// The current instant is passed in, so the results do not depend on the clock. The 40 minutes from
// `now` to `later` cross midnight in Kyiv but not in New York, so one instant is tomorrow for one
// calendar and today for the other.
TEST(CalendarComparison, TodayTomorrowAndYesterdayAreLocalDays) {
  // 21:30 UTC on Jan 2: 23:30 in Kyiv, 16:30 in New York.
  const Date now = utc(2024, 1, 2, 21, 30);
  const Date later = utc(2024, 1, 2, 22, 10);   // Kyiv: Jan 3 00:10; NY: Jan 2 17:10
  const Date earlier = utc(2024, 1, 1, 21, 0);  // Kyiv: Jan 1 23:00; NY: Jan 1 16:00
  const Calendar kyivCalendar = calendar(kyiv(), 2);
  const Calendar nyCalendar = calendar(newYork(), 1);

  EXPECT_TRUE(kyivCalendar.isDateInTomorrow(later, now));
  EXPECT_FALSE(kyivCalendar.isDateInToday(later, now));
  EXPECT_TRUE(nyCalendar.isDateInToday(later, now));
  EXPECT_FALSE(nyCalendar.isDateInTomorrow(later, now));
  EXPECT_TRUE(kyivCalendar.isDateInYesterday(earlier, now));
  EXPECT_TRUE(nyCalendar.isDateInYesterday(earlier, now));
  EXPECT_FALSE(nyCalendar.isDateInYesterday(now, now));
}

TEST(CalendarConfiguration, FirstWeekdayComesFromTheLocaleUnlessSet) {
  EXPECT_EQ(Calendar(newYork(), Locale("en_US")).firstWeekday(), 1);
  EXPECT_EQ(Calendar(newYork(), Locale("de_DE")).firstWeekday(), 2);
  const Calendar sundayFirst = Calendar(newYork(), Locale("de_DE")).withFirstWeekday(1);
  EXPECT_EQ(sundayFirst.firstWeekday(), 1);
  // Changing the zone must keep the weekday that was set; falling back to the German locale would
  // give 2.
  EXPECT_EQ(sundayFirst.withTimeZone(kyiv()).firstWeekday(), 1);
  EXPECT_EQ(sundayFirst.withTimeZone(kyiv()).timeZone().identifier(), "Europe/Kyiv");
}

TEST(CalendarConfiguration, TheUsersCalendarFollowsTheProcess) {
  const char* tz = std::getenv("TZ");
  // In a process started with another TZ, or none, the expected zone is not known, so the check is
  // skipped.
  if (tz != nullptr && std::string(tz) == "America/New_York") {
    EXPECT_EQ(Calendar::current().timeZone().identifier(), "America/New_York");
  }
  EXPECT_EQ(Calendar::current().locale(), Locale::current());
  // An unknown zone name gives no zone, not a default one.
  EXPECT_FALSE(TimeZone::named("Nowhere/Atlantis").has_value());
  // The offset is -19800 seconds; the sign covers hours and minutes together, giving "-0530".
  EXPECT_EQ(TimeZone::forSecondsFromGMT(-(5 * 3600 + 30 * 60)).identifier(), "GMT-0530");
  EXPECT_EQ(TimeZone::gmt().secondsFromGMT(utc(2024, 7, 1)), 0);
  EXPECT_EQ(kyiv().secondsFromGMT(utc(2024, 7, 1)), 3 * 3600);
  EXPECT_TRUE(kyiv().isDaylightSavingTime(utc(2024, 7, 1)));
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// Underscores become hyphens, the POSIX variant is dropped, and an empty identifier becomes "und",
// the BCP 47 tag for an undetermined language.
TEST(LocaleLanguageTag, IsTheBCP47FormIntlTakes) {
  const std::pair<const char*, const char*> cases[] = {
      {"de_DE", "de-DE"}, {"en_US_POSIX", "en-US"}, {"zh_Hans_CN", "zh-Hans-CN"}, {"fr", "fr"},
      {"", "und"},        {"sr_Latn", "sr-Latn"}};
  for (const auto& [identifier, tag] : cases) {
    SCOPED_TRACE(identifier);
    EXPECT_EQ(Locale(identifier).languageTag(), tag);
  }
}

}  // namespace
}  // namespace nimbrel
