/*
 * Checks the long and short relative texts for a date against a fixed now, from seconds through
 * hours, yesterday and weekday down to the bare year. Tables of cases go through one helper, which
 * runs them under a Sunday-first and a Monday-first calendar, because the week's bounds decide
 * between a weekday and a month name. The chosen nows lie on clock-change days and just after
 * midnight, where elapsed time and calendar days disagree. Compile-time checks and a call through
 * the base class guard against losing the relative text.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "CalendarTestSupport/CalendarTestSupport.h"
#include "Dates/RelativeDateFormatter.h"

namespace nimbrel {
namespace {

using testing::calendar;
using testing::kyiv;
using testing::newYork;
using testing::utc;

constexpr int kSundayFirst = 1;
constexpr int kMondayFirst = 2;
constexpr int kBoth = 0;  // the case holds for either first weekday

struct Case {
  const char* name;
  int firstWeekday;
  Date date;
  const char* longText;
  const char* shortText;
};

// Runs each case under both first weekdays, or under the one it names, and checks the long and the
// short text each time. A kBoth case therefore also proves that the week's start makes no
// difference to it.
void expectTexts(const TimeZone& zone, Date now, const std::vector<Case>& cases) {
  const FixedClock clock(now);
  for (const auto& c : cases) {
    for (const int firstWeekday : {kSundayFirst, kMondayFirst}) {
      if (c.firstWeekday != kBoth && c.firstWeekday != firstWeekday) continue;
      // The trace adds the weekday because one case can pass under one calendar and fail under the
      // other.
      SCOPED_TRACE(std::string(c.name) + ", first weekday " + std::to_string(firstWeekday));
      const DateContext context(clock, calendar(zone, firstWeekday));
      EXPECT_EQ(RelativeDateFormatter(false, context).stringFrom(c.date), c.longText);
      EXPECT_EQ(RelativeDateFormatter(true, context).stringFrom(c.date), c.shortText);
    }
  }
}

TEST(RelativeDateFormatterTexts, KyivOnItsDaylightSavingDay) {
  // Sunday 2024-03-31 15:00 EEST; the clocks went from 03:00 to 04:00 today.
  const Date now = utc(2024, 3, 31, 12);
  // A negative argument gives a date in the future: ago(-30) is 30 seconds ahead of now.
  auto ago = [&](double seconds) { return now.addingTimeInterval(-seconds); };
  // Seconds are cut off, so 59.9 gives 59, but minutes and hours round up: 90 s is 1.5 and gives
  // 2, 7201 s gives 3 hours. The rounding is on the signed value, so 90 s ahead is -1.5, which
  // rounds up to -1 and reads "1 minutes ago". A Monday-first week runs from Mar 25 to today and
  // holds Friday; a Sunday-first week begins today and holds tomorrow, which is why those two
  // cases swap their texts.
  expectTexts(
      kyiv(), now,
      {
          {"30 s ago", kBoth, ago(30), "30 seconds ago", "now"},
          {"half a second ago", kBoth, ago(0.5), "Just now", "now"},
          {"now", kBoth, now, "Just now", "now"},
          {"59.9 s ago", kBoth, ago(59.9), "59 seconds ago", "now"},
          {"30 s ahead", kBoth, ago(-30), "30 seconds ago", "now"},
          {"60 s ago", kBoth, ago(60), "1 minutes ago", "1m"},
          {"90 s ago", kBoth, ago(90), "2 minutes ago", "2m"},
          {"90 s ahead", kBoth, ago(-90), "1 minutes ago", "1m"},
          {"300 s ago", kBoth, ago(300), "5 minutes ago", "5m"},
          {"3599 s ago", kBoth, ago(3599), "60 minutes ago", "60m"},
          {"2 h ago", kBoth, ago(7200), "2 hours ago", "2h"},
          {"2 h 1 s ago", kBoth, ago(7201), "3 hours ago", "3h"},
          {"2 h ahead", kBoth, ago(-7200), "2 hours ago", "2h"},
          // 02:30 EET, before the gap: 11.5 elapsed hours.
          {"before the gap", kBoth, utc(2024, 3, 31, 0, 30), "12 hours ago", "12h"},
          {"yesterday 23:00", kBoth, utc(2024, 3, 30, 21), "1 day ago", "1d"},
          {"Friday, Monday-first week", kMondayFirst, utc(2024, 3, 29, 10), "Fri 29", "Fri 29"},
          {"Friday, Sunday-first week", kSundayFirst, utc(2024, 3, 29, 10), "Mar 29", "Mar 29"},
          {"tomorrow, Monday-first week", kMondayFirst, utc(2024, 4, 1, 9), "Apr 1", "Apr 1"},
          {"tomorrow, Sunday-first week", kSundayFirst, utc(2024, 4, 1, 9), "Mon 1", "Mon 1"},
          {"this year", kBoth, utc(2024, 1, 2, 10), "Jan 2", "Jan 2"},
          {"last year", kBoth, utc(2023, 6, 1, 10), "2023", "2023"},
          {"next year", kBoth, utc(2025, 2, 1, 10), "2025", "2025"},
      });
}

TEST(RelativeDateFormatterTexts, NewYorkOnItsDaylightSavingDay) {
  // Sunday 2024-03-10 15:00 EDT (19:00 UTC).
  const Date now = utc(2024, 3, 10, 19);
  // Hours count elapsed time and not the clock's reading: from 00:30 to 15:00 looks like 14.5
  // hours, but one was skipped, so 13.5 rounds up to 14. Friday Mar 8 gets its weekday only when
  // the week starts on Monday, since a Sunday-first week begins today.
  expectTexts(
      newYork(), now,
      {
          {"2 h ago", kBoth, utc(2024, 3, 10, 17), "2 hours ago", "2h"},
          // 00:30 EST: 13.5 elapsed hours across the gap.
          {"after midnight", kBoth, utc(2024, 3, 10, 5, 30), "14 hours ago", "14h"},
          // The same UTC day as now, but yesterday in New York.
          {"yesterday 23:00 EST", kBoth, utc(2024, 3, 10, 4), "1 day ago", "1d"},
          {"Friday, Monday-first week", kMondayFirst, utc(2024, 3, 8, 17), "Fri 8", "Fri 8"},
          {"Friday, Sunday-first week", kSundayFirst, utc(2024, 3, 8, 17), "Mar 8", "Mar 8"},
          {"last year", kBoth, utc(2023, 12, 1, 17), "2023", "2023"},
      });
}

TEST(RelativeDateFormatterTexts, JustAfterMidnightTheLastMinutesAreYesterday) {
  // Tuesday 2024-01-02 00:01 EET.
  const Date now = utc(2024, 1, 1, 22, 1);
  // Being yesterday beats the minutes but not the seconds: 23:58 is three minutes back and reads
  // "1 day ago", while 40 seconds back stays "40 seconds ago" although it also crosses midnight.
  expectTexts(
      kyiv(), now,
      {
          {"23:58 yesterday", kBoth, utc(2024, 1, 1, 21, 58), "1 day ago", "1d"},
          {"40 s ago, yesterday", kBoth, now.addingTimeInterval(-40), "40 seconds ago", "now"},
          // Sunday 2023-12-31 is not yesterday and of another year, but a
          // Sunday-first week holds it together with today: the week wins.
          {"two days ago, Monday-first", kMondayFirst, utc(2023, 12, 31, 10), "2023", "2023"},
          {"two days ago, Sunday-first", kSundayFirst, utc(2023, 12, 31, 10), "Sun 31", "Sun 31"},
      });
}

// Moving one into a plain DateFormatter would drop the relative text.
static_assert(!std::is_constructible_v<DateFormatter, RelativeDateFormatter>);
// Assignment would lose the relative text in the same way as construction, so it is ruled out too.
static_assert(!std::is_assignable_v<DateFormatter&, RelativeDateFormatter>);
// Moving to its own type keeps the text and stays allowed.
static_assert(std::is_move_constructible_v<RelativeDateFormatter>);

TEST(RelativeDateFormatterValue, KeepsItsStyle) {
  EXPECT_TRUE(RelativeDateFormatter(true).isShort());
  EXPECT_FALSE(RelativeDateFormatter(false).isShort());
  // Used through the date-formatter interface, the relative text wins.
  const FixedClock clock(utc(2024, 1, 2, 12));
  const RelativeDateFormatter relative(false, DateContext(clock, calendar(kyiv(), 2)));
  // The call goes through a base reference, so this fails if stringFrom stops being virtual or the
  // override no longer matches. 11:55 to 12:00 is 300 seconds, hence 5 minutes.
  const DateFormatter& asFormatter = relative;
  EXPECT_EQ(asFormatter.stringFrom(utc(2024, 1, 2, 11, 55)), "5 minutes ago");
}

}  // namespace
}  // namespace nimbrel
