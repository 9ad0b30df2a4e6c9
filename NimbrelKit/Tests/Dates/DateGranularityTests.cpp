/*
 * Pins down how a day, week or month value is built, ordered, titled and compared. Most cases
 * build a DateContext from a fixed clock and a calendar with its own zone, so the results do not
 * depend on when or where the tests run; one test uses the user's calendar instead and is skipped
 * unless TZ names New York. Expected instants are written in UTC, so a local midnight shows up as
 * an hour such as 22:00 on the day before. The dates sit around the spring clock changes, where
 * counting in fixed 24-hour steps would give wrong days.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "CalendarTestSupport/CalendarTestSupport.h"
#include "Dates/DateGranularity.h"

namespace nimbrel {
namespace {

using testing::calendar;
using testing::kyiv;
using testing::newYork;
using testing::utc;

// Dereferences each date unchecked, so pass day or month values only: a week value holds no date.
std::vector<Date> dates(const std::vector<DateGranularity>& values) {
  std::vector<Date> result;
  for (const auto& value : values) result.push_back(*value.date());
  return result;
}

TEST(DateGranularityUpcoming, SevenDayStartsFromToday) {
  struct Case {
    const char* name;
    TimeZone zone;
    Date now;
    std::vector<Date> expected;
  };
  // The expected starts are local midnights. In Kyiv the step from Mar 30 22:00 to Mar 31 21:00
  // UTC is 23 hours, and in New York the step from Mar 10 05:00 to Mar 11 04:00 is too, so adding
  // 86400 seconds per day would fail both cases.
  const Case cases[] = {
      // Saturday 2024-03-30 10:00 EET; the Monday after the change starts at
      // 21:00 UTC instead of 22:00.
      {"Kyiv",
       kyiv(),
       utc(2024, 3, 30, 8),
       {utc(2024, 3, 29, 22), utc(2024, 3, 30, 22), utc(2024, 3, 31, 21), utc(2024, 4, 1, 21),
        utc(2024, 4, 2, 21), utc(2024, 4, 3, 21), utc(2024, 4, 4, 21)}},
      // Saturday 2024-03-09 21:00 EST, already Sunday in UTC.
      {"New York",
       newYork(),
       utc(2024, 3, 10, 2),
       {utc(2024, 3, 9, 5), utc(2024, 3, 10, 5), utc(2024, 3, 11, 4), utc(2024, 3, 12, 4),
        utc(2024, 3, 13, 4), utc(2024, 3, 14, 4), utc(2024, 3, 15, 4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FixedClock clock(c.now);
    const auto days = DateGranularity::upcomingSevenDays(DateContext(clock, calendar(c.zone, 2)));
    // Stops this test on a wrong count, before the kinds and dates are compared.
    ASSERT_EQ(days.size(), 7u);
    EXPECT_TRUE(std::all_of(days.begin(), days.end(), [](const DateGranularity& day) {
      return day.kind() == DateGranularity::Kind::day;
    }));
    EXPECT_EQ(dates(days), c.expected);
  }
}

TEST(DateGranularitySortKey, DaysThenTheWeekThenMonths) {
  const DateGranularity day = DateGranularity::day(utc(2024, 3, 29, 22));
  // The half second must survive into the key, or two dates within one second would share an ID.
  const DateGranularity fractional = DateGranularity::day(Date{1704164645.5});
  const DateGranularity week = DateGranularity::week();
  const DateGranularity month = DateGranularity::month(utc(2024, 3, 1));
  EXPECT_EQ(day.sortedID(), "0.day.1711749600.0");
  EXPECT_EQ(fractional.sortedID(), "0.day.1704164645.5");
  EXPECT_EQ(week.sortedID(), "1.week");
  EXPECT_EQ(month.sortedID(), "2.month.1709251200.0");

  // Plain text sorting must give the display order. The leading digit decides it: the month begins
  // on Mar 1, before the day of Mar 29, yet its key sorts last because 2 follows 0 and 1.
  std::vector<std::string> keys = {month.sortedID(), week.sortedID(), day.sortedID()};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{day.sortedID(), week.sortedID(), month.sortedID()}));
}

TEST(DateGranularityText, TitlesAndSubtitlesInTheCalendarsZone) {
  // Saturday 2024-03-30 10:00 EET, 04:00 EDT.
  const FixedClock clock(utc(2024, 3, 30, 8));
  const DateContext inKyiv(clock, calendar(kyiv(), 2));
  const DateContext inNewYork(clock, calendar(newYork(), 1));
  struct Case {
    const char* name;
    const DateContext* context;
    DateGranularity value;
    const char* title;
    std::optional<std::string> subtitle;
  };
  // "Rest of" needs both the month and the year to match now: March 2024 gets it, March 2023 is
  // plain "March". Only day values have a subtitle; week and month expect none.
  const Case cases[] = {
      {"today", &inKyiv, DateGranularity::day(utc(2024, 3, 29, 22)), "Today", "Mar 30"},
      {"tomorrow", &inKyiv, DateGranularity::day(utc(2024, 3, 30, 22)), "Tomorrow", "Mar 31"},
      // Monday 00:00 EEST is still Sunday evening in New York.
      {"weekday", &inKyiv, DateGranularity::day(utc(2024, 3, 31, 21)), "Monday", "Apr 1"},
      {"weekday in NY", &inNewYork, DateGranularity::day(utc(2024, 4, 1, 4)), "Monday", "Apr 1"},
      {"week", &inKyiv, DateGranularity::week(), "Next Week", std::nullopt},
      {"this month", &inKyiv, DateGranularity::month(utc(2024, 3, 10)), "Rest of March",
       std::nullopt},
      {"next month", &inKyiv, DateGranularity::month(utc(2024, 4, 15)), "April", std::nullopt},
      {"same month last year", &inKyiv, DateGranularity::month(utc(2023, 3, 15)), "March",
       std::nullopt},
      // 22:00 UTC on Mar 31 is April in Kyiv only.
      {"month by local time", &inKyiv, DateGranularity::month(utc(2024, 3, 31, 22)), "April",
       std::nullopt},
      {"month by local time, NY", &inNewYork, DateGranularity::month(utc(2024, 3, 31, 22)),
       "Rest of March", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.title(*c.context), c.title);
    EXPECT_EQ(c.value.subtitle(*c.context), c.subtitle);
  }
}

TEST(DateGranularityText, TheUsersSettingsUseTheSharedFormatters) {
  const char* tz = std::getenv("TZ");
  // The null test must come first, since building a std::string from a null pointer is undefined.
  // The texts below hold for New York only, where 04:00 UTC on Apr 1 is midnight.
  if (tz == nullptr || std::string(tz) != "America/New_York") GTEST_SKIP() << "needs TZ";
  const FixedClock clock(utc(2024, 3, 30, 8));
  const DateContext users(clock, Calendar::current());
  const DateGranularity monday = DateGranularity::day(utc(2024, 4, 1, 4));
  EXPECT_EQ(monday.title(users), "Monday");
  EXPECT_EQ(monday.subtitle(users), "Apr 1");
  EXPECT_EQ(DateGranularity::month(utc(2024, 3, 2)).title(users), "Rest of March");
}

TEST(DateGranularityValue, EqualityAndHashing) {
  const Date date = utc(2024, 3, 29, 22);
  EXPECT_EQ(DateGranularity::day(date), DateGranularity::day(date));
  EXPECT_NE(DateGranularity::day(date), DateGranularity::month(date));
  // One second is enough to make two day values differ, even though they fall on the same calendar
  // day.
  EXPECT_NE(DateGranularity::day(date), DateGranularity::day(date.addingTimeInterval(1)));
  EXPECT_EQ(DateGranularity::week(), DateGranularity::week());
  EXPECT_FALSE(DateGranularity::week().date().has_value());

  // Four values go in and three stay: the repeated day collapses, while the day and the month
  // remain apart although they hold the same date.
  const std::unordered_set<DateGranularity> set = {
      DateGranularity::day(date), DateGranularity::day(date), DateGranularity::week(),
      DateGranularity::month(date)};
  EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace nimbrel
