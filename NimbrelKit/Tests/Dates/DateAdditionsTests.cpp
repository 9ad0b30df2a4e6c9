#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CalendarTestSupport/CalendarTestSupport.h"
#include "Dates/Date+Additions.h"
#include "Dates/TimeInterval+Additions.h"

namespace nimbrel {
namespace {

using testing::calendar;
using testing::kyiv;
using testing::newYork;
using testing::utc;
namespace D = DateAdditions;

constexpr int kSundayFirst = 1;
constexpr int kMondayFirst = 2;

// Kyiv moves to summer time on Sunday 2024-03-31 and New York on Sunday
// 2024-03-10; 09:00 is 07:00 UTC in EET, 06:00 in EEST, 14:00 in EST and
// 13:00 in EDT. The "now" instants sit where the UTC day differs from the
// local one: 01:30 in Kyiv (23:30 UTC the day before), 21:00 in New York
// (02:00 UTC the day after).
TEST(DateAdditionsWeek, StartOfNextWeekAndEndOfThisWeek) {
  struct Case {
    const char* name;
    TimeZone zone;
    int firstWeekday;
    Date now;
    std::optional<Date> startOfNextWeek;
    std::optional<Date> endOfThisWeek;
  };
  const Date kyivFriday = utc(2024, 3, 28, 23, 30);    // Fri 03-29 01:30 EET
  const Date kyivSaturday = utc(2024, 3, 29, 23, 30);  // Sat 03-30 01:30 EET
  const Date kyivSunday = utc(2024, 3, 30, 23, 30);    // Sun 03-31 01:30 EET
  const Date nyFriday = utc(2024, 3, 9, 2);            // Fri 03-08 21:00 EST
  const Date nySaturday = utc(2024, 3, 10, 2);         // Sat 03-09 21:00 EST
  const Date nySunday = utc(2024, 3, 11, 1);           // Sun 03-10 21:00 EDT
  const Case cases[] = {
      // Sunday-first: next week starts tomorrow on a Saturday, in seven days on a
      // Sunday; the week ends on Thursday (f + 4), gone by Friday.
      {"Kyiv Sun-first Sat", kyiv(), kSundayFirst, kyivSaturday, utc(2024, 3, 31, 6), std::nullopt},
      {"Kyiv Sun-first Sun", kyiv(), kSundayFirst, kyivSunday, utc(2024, 4, 7, 6),
       utc(2024, 4, 4, 6)},
      {"Kyiv Sun-first Fri", kyiv(), kSundayFirst, kyivFriday, utc(2024, 3, 31, 6), std::nullopt},
      // Monday-first: a Sunday gives n = 8 (absent); a Saturday two days on. The
      // week ends on Friday: today on a Friday, absent on a Saturday, five days
      // on from a Sunday.
      {"Kyiv Mon-first Sun", kyiv(), kMondayFirst, kyivSunday, std::nullopt, utc(2024, 4, 5, 6)},
      {"Kyiv Mon-first Sat", kyiv(), kMondayFirst, kyivSaturday, utc(2024, 4, 1, 6), std::nullopt},
      {"Kyiv Mon-first Fri", kyiv(), kMondayFirst, kyivFriday, utc(2024, 4, 1, 6),
       utc(2024, 3, 29, 7)},
      {"NY Sun-first Sat", newYork(), kSundayFirst, nySaturday, utc(2024, 3, 10, 13), std::nullopt},
      {"NY Sun-first Sun", newYork(), kSundayFirst, nySunday, utc(2024, 3, 17, 13),
       utc(2024, 3, 14, 13)},
      {"NY Mon-first Sun", newYork(), kMondayFirst, nySunday, std::nullopt, utc(2024, 3, 15, 13)},
      {"NY Mon-first Sat", newYork(), kMondayFirst, nySaturday, utc(2024, 3, 11, 13), std::nullopt},
      {"NY Mon-first Fri", newYork(), kMondayFirst, nyFriday, utc(2024, 3, 11, 13),
       utc(2024, 3, 8, 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FixedClock clock(c.now);
    const DateContext context(clock, calendar(c.zone, c.firstWeekday));
    EXPECT_EQ(D::startOfNextWeek(context), c.startOfNextWeek);
    EXPECT_EQ(D::endOfThisWeek(context), c.endOfThisWeek);
  }
}

TEST(DateAdditionsTimeOfDay, NamedTimesOnTheLocalDay) {
  struct Case {
    const char* name;
    TimeZone zone;
    Date now;
    Date startOfToday;
    std::optional<Date> thisEvening, tomorrowMorning, noon, startOfWorkday, endOfWorkday;
  };
  const Case cases[] = {
      // Kyiv, Sunday 2024-03-31 01:30 EET: a 23-hour day.
      {"Kyiv change day", kyiv(), utc(2024, 3, 30, 23, 30), utc(2024, 3, 30, 22),
       utc(2024, 3, 31, 17), utc(2024, 4, 1, 6), utc(2024, 3, 31, 9), utc(2024, 3, 31, 5),
       utc(2024, 3, 31, 15)},
      // Kyiv, Saturday 10:00 EET: tomorrow morning is already summer time.
      {"Kyiv day before", kyiv(), utc(2024, 3, 30, 8), utc(2024, 3, 29, 22), utc(2024, 3, 30, 18),
       utc(2024, 3, 31, 6), utc(2024, 3, 30, 10), utc(2024, 3, 30, 6), utc(2024, 3, 30, 16)},
      // New York, Saturday 2024-03-09 21:00 EST (Sunday in UTC).
      {"NY day before", newYork(), utc(2024, 3, 10, 2), utc(2024, 3, 9, 5), utc(2024, 3, 10, 1),
       utc(2024, 3, 10, 13), utc(2024, 3, 9, 17), utc(2024, 3, 9, 13), utc(2024, 3, 9, 23)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FixedClock clock(c.now);
    const DateContext context(clock, calendar(c.zone, kMondayFirst));
    EXPECT_EQ(D::now(context), c.now);
    EXPECT_EQ(D::startOfToday(context), c.startOfToday);
    EXPECT_EQ(D::thisEvening(context), c.thisEvening);
    EXPECT_EQ(D::tomorrowMorning(context), c.tomorrowMorning);
    EXPECT_EQ(D::noon(c.now, context), c.noon);
    EXPECT_EQ(D::startOfWorkday(c.now, context), c.startOfWorkday);
    EXPECT_EQ(D::endOfWorkday(c.now, context), c.endOfWorkday);
  }
}

TEST(DateAdditionsTests, ThePresentInstantIsInTheFuture) {
  const FixedClock clock(utc(2024, 1, 2, 3, 4, 5));
  const DateContext context(clock, calendar(kyiv(), kMondayFirst));
  EXPECT_TRUE(D::isInTheFuture(clock.now(), context));
  EXPECT_FALSE(D::isInThePast(clock.now(), context));
  EXPECT_TRUE(D::isInThePast(clock.now().addingTimeInterval(-0.001), context));
  EXPECT_FALSE(D::isInTheFuture(clock.now().addingTimeInterval(-0.001), context));
  EXPECT_TRUE(D::isInTheFuture(clock.now().addingTimeInterval(0.001), context));
}

TEST(DateAdditionsTests, DayWeekMonthAndYearTests) {
  struct Case {
    const char* name;
    TimeZone zone;
    int firstWeekday;
    Date date;
    bool today, tomorrow, yesterday, thisWeek, thisMonth, thisYear;
  };
  // Now: Sunday 2024-03-31 01:30 in Kyiv, Saturday 2024-03-30 19:30 in New York.
  const Date now = utc(2024, 3, 30, 23, 30);
  const Case cases[] = {
      {"Kyiv Sat noon, Mon-first", kyiv(), kMondayFirst, utc(2024, 3, 30, 10), false, false, true,
       true, true, true},
      {"Kyiv Sat noon, Sun-first", kyiv(), kSundayFirst, utc(2024, 3, 30, 10), false, false, true,
       false, true, true},
      {"Kyiv Mon 04-01", kyiv(), kMondayFirst, utc(2024, 4, 1, 9), false, true, false, false, false,
       true},
      {"Kyiv Mon 04-01, Sun-first", kyiv(), kSundayFirst, utc(2024, 4, 1, 9), false, true, false,
       true, false, true},
      {"NY Sat noon is today", newYork(), kMondayFirst, utc(2024, 3, 30, 16), true, false, false,
       true, true, true},
      {"NY Sun 03-31 is tomorrow", newYork(), kSundayFirst, utc(2024, 3, 31, 16), false, true,
       false, false, true, true},
      {"NY last year", newYork(), kSundayFirst, utc(2023, 3, 30, 16), false, false, false, false,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FixedClock clock(now);
    const DateContext context(clock, calendar(c.zone, c.firstWeekday));
    EXPECT_EQ(D::isToday(c.date, context), c.today);
    EXPECT_EQ(D::isTomorrow(c.date, context), c.tomorrow);
    EXPECT_EQ(D::isYesterday(c.date, context), c.yesterday);
    EXPECT_EQ(D::isThisWeek(c.date, context), c.thisWeek);
    EXPECT_EQ(D::isThisMonth(c.date, context), c.thisMonth);
    EXPECT_EQ(D::isThisYear(c.date, context), c.thisYear);
  }
}

TEST(TimeIntervalAdditionsTests, ConversionsUseTheirOwnFactors) {
  namespace T = TimeIntervalAdditions;
  EXPECT_EQ(T::seconds(2.5), 2.5);
  EXPECT_EQ(T::minutes(2.5), 150);
  EXPECT_EQ(T::hours(2), 7200);
  EXPECT_EQ(T::days(1.5), 129600);
  EXPECT_EQ(T::milliseconds(1500), 1.5);
  EXPECT_EQ(T::microseconds(2500000), 2.5);
  EXPECT_EQ(T::nanoseconds(3e9), 3);
  EXPECT_EQ(T::inMinutes(90), 1.5);

  EXPECT_EQ(T::millisecondsPerDay, 86400000);
  EXPECT_EQ(T::secondsPerDay, 86400);
  EXPECT_EQ(T::secondsPerHour, 3600);
  EXPECT_EQ(T::secondsPerMinute, 60);
  EXPECT_EQ(T::millisecondsPerSecond, 1000);
  EXPECT_EQ(T::microsecondsPerSecond, 1000000);
  EXPECT_EQ(T::nanosecondsPerSecond, 1000000000);
  const double saved = T::secondsPerMinute;
  T::secondsPerMinute = 61;
  EXPECT_EQ(T::minutes(1), 60);
  T::secondsPerMinute = saved;
}

}  // namespace
}  // namespace nimbrel
