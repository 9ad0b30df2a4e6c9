/*
 * Checks the text that the ready-made date, interval, duration, number and list formatters
 * produce. Each preset starts from the user's locale and zone, so a test first sets en_US and,
 * where a time is shown, Kyiv, and only then compares text; otherwise the results would depend on
 * the machine. The ISO 8601 presets are the exception and are tested as they come. Relative dates
 * also need a fixed clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Calendar/ListFormatter.h"
#include "CalendarTestSupport/CalendarTestSupport.h"
#include "Formatters/Formatter+Additions.h"

namespace nimbrel {
namespace {

using testing::calendar;
using testing::kyiv;
using testing::utc;

// Macros and not constants, because adjacent string literals join only when they are literals. The
// narrow no-break space stands before AM and PM, the thin space on both sides of the dash in an
// interval.
#define NNBSP "\u202f"
#define THIN "\u2009"

// 2024-01-02T03:04:05Z: Tuesday 05:04:05 in Kyiv.
const Date kDate = utc(2024, 1, 2, 3, 4, 5);

TEST(DateFormatterPresetsTest, PatternsTemplatesAndStyles) {
  namespace P = DateFormatterPresets;
  // `make` is called inside the loop, so each row gets its own formatter and the setters there
  // cannot affect another row.
  struct Case {
    const char* name;
    std::function<DateFormatter()> make;
    const char* expected;
  };
  const Case cases[] = {
      {"day", P::day, "Tuesday"},
      {"month", P::month, "January"},
      {"monthDate", P::monthDate, "Jan 2"},
      {"dateMonthYear", P::dateMonthYear, "Jan 2, 2024"},
      {"fullDate", P::fullDate, "Tuesday, January 2, 2024"},
      {"fullDateTime", P::fullDateTime, "Tuesday, January 2, 2024 at 5:04" NNBSP "AM"},
      {"fullDateTimeWithSeconds", P::fullDateTimeWithSeconds,
       "Tuesday, January 2, 2024 at 5:04:05" NNBSP "AM"},
      {"weekdayDateMonth", P::weekdayDateMonth, "Tue, Jan 2"},
      {"weekdayDateMonthYear", P::weekdayDateMonthYear, "Tu, Jan 2, 24"},
      {"dateMonth", P::dateMonth, "Jan 2"},
      {"dateLongMonth", P::dateLongMonth, "January 2"},
      {"weekday", P::weekday, "Tue"},
      {"weekdayDate", P::weekdayDate, "Tue 2"},
      {"weekOfYear", P::weekOfYear, "1"},
      {"year", P::year, "2024"},
      {"dashedYearMonthDate", P::dashedYearMonthDate, "2024-01-02"},
      {"shortTime", P::shortTime, "5:04" NNBSP "AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DateFormatter made = c.make();
    // Presets start in the user's settings ...
    EXPECT_EQ(made.locale(), Locale::current());
    // Checked before the setters below, which overwrite both settings.
    EXPECT_EQ(made.timeZone(), TimeZone::current());
    // ... and callers may change them. Templates are resolved at creation, so
    // the locale is the user's for them; en_US_POSIX and en_US agree here.
    made.setLocale(Locale("en_US"));
    // Kyiv is two hours ahead of UTC in January, which turns 03:04 into the 5:04 of the table.
    made.setTimeZone(kyiv());
    EXPECT_EQ(made.stringFrom(kDate), c.expected);
  }
}

TEST(DateFormatterPresetsTest, ISO8601PresetsIgnoreTheUsersZone) {
  // The user's zone (New York under the test runner) would give 22:04 on Jan 1.
  EXPECT_EQ(DateFormatterPresets::simpleISO8601().stringFrom(kDate), "20240102T030405Z");
  // No zone is set here on purpose: the "Z" in the result is right only if the preset fixes UTC
  // itself.
  EXPECT_EQ(DateFormatterPresets::iso8601().stringFrom(kDate), "2024-01-02T03:04:05Z");
  EXPECT_EQ(DateFormatterPresets::iso8601().locale(), Locale("en_US_POSIX"));
}

TEST(DateFormatterPresetsTest, EachAccessMakesANewFormatter) {
  DateFormatter first = DateFormatterPresets::day();
  const DateFormatter second = DateFormatterPresets::day();
  EXPECT_NE(&first, &second);
  // Changing one formatter's pattern must reach neither the copy made before nor one made
  // afterwards, which would happen if the preset handed out shared state.
  first.setDateFormat("yyyy");
  EXPECT_EQ(second.dateFormat(), "EEEE");
  EXPECT_EQ(DateFormatterPresets::day().dateFormat(), "EEEE");
}

TEST(DateFormatterPresetsTest, RelativePresets) {
  // Noon UTC is 14:00 in Kyiv, so both zones agree that it is January 2.
  const FixedClock clock(utc(2024, 1, 2, 12));
  DateFormatter full = DateFormatterPresets::relativeFullDate();
  full.setLocale(Locale("en_US"));
  full.setTimeZone(kyiv());
  // Without the fixed clock "Today" would be measured from the day the test runs.
  full.setClock(clock);
  EXPECT_EQ(full.stringFrom(kDate), "Today, 5:04:05" NNBSP "AM");
  EXPECT_EQ(full.stringFrom(utc(2024, 1, 1, 3, 4, 5)), "Yesterday, 5:04:05" NNBSP "AM");
  // A date a year back has no relative word, so the date is written out while the time keeps its
  // style.
  EXPECT_EQ(full.stringFrom(utc(2023, 1, 2, 3, 4, 5)), "Jan 2, 2023, 5:04:05" NNBSP "AM");

  const DateContext context(clock, calendar(kyiv(), 2));
  const RelativeDateFormatter shortStyle = DateFormatterPresets::relativeShortDate(context);
  const RelativeDateFormatter longStyle = DateFormatterPresets::relativeCompactDate(context);
  EXPECT_TRUE(shortStyle.isShort());
  EXPECT_FALSE(longStyle.isShort());
  // 11:55 is five minutes before the clock's noon, and both styles get the same moment.
  EXPECT_EQ(shortStyle.stringFrom(utc(2024, 1, 2, 11, 55)), "5m");
  EXPECT_EQ(longStyle.stringFrom(utc(2024, 1, 2, 11, 55)), "5 minutes ago");
}

TEST(OtherFormatterPresetsTest, IntervalDurationAndNumbers) {
  DateIntervalFormatter interval = DateIntervalFormatterPresets::time();
  interval.setLocale(Locale("en_US"));
  interval.setTimeZone(kyiv());
  // Both ends fall on the same morning, so the date and the AM are written once: 5:04 plus 3600
  // seconds is 6:04.
  EXPECT_EQ(interval.stringFrom(kDate, kDate.addingTimeInterval(3600)),
            "Jan 2, 2024, 5:04" THIN "–" THIN "6:04" NNBSP "AM");

  namespace C = DateComponentsFormatterPresets;
  struct Case {
    const char* name;
    std::function<DateComponentsFormatter()> make;
    double seconds;
    const char* expected;
  };
  // `hoursAndMinutes` shows a single unit. 3900 seconds are 1 h 5 min and come out as 65 minutes,
  // but 7500 seconds are 2 h 5 min and come out as 2 hours, with the 5 minutes dropped.
  // `durationWithSeconds` shows up to three units and leaves out those that are zero, whereas
  // `minutes` still prints a zero.
  const Case cases[] = {
      {"minutes", C::minutes, 300, "5 minutes"},
      {"minutes of zero", C::minutes, 0, "0 minutes"},
      {"remainingMinutes", C::remainingMinutes, 300, "5 minutes remaining"},
      {"hoursAndMinutes, one hour folded", C::hoursAndMinutes, 3900, "65 minutes"},
      {"hoursAndMinutes, one unit", C::hoursAndMinutes, 7500, "2 hours"},
      {"hoursAndMinutes, minutes", C::hoursAndMinutes, 1800, "30 minutes"},
      {"durationWithSeconds", C::durationWithSeconds, 3723, "1h 2m 3s"},
      {"durationWithSeconds, zeros dropped", C::durationWithSeconds, 3600, "1h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DateComponentsFormatter made = c.make();
    made.setLocale(Locale("en_US"));
    EXPECT_EQ(made.stringFrom(c.seconds), c.expected);
  }

  NumberFormatter ordinal = NumberFormatterPresets::ordinal();
  NumberFormatter spellOut = NumberFormatterPresets::spellOut();
  ordinal.setLocale(Locale("en_US"));
  spellOut.setLocale(Locale("en_US"));
  EXPECT_EQ(ordinal.stringFrom(std::int64_t{2}), "2nd");
  // 11 is the exception among numbers ending in 1, so a rule based on the last digit alone would
  // give "11st".
  EXPECT_EQ(ordinal.stringFrom(std::int64_t{11}), "11th");
  EXPECT_EQ(spellOut.stringFrom(std::int64_t{42}), "forty-two");
}

TEST(ListFormattingTest, SharedFormatterUsesTheUsersLocale) {
  const std::vector<std::string> items = {"a", "b", "c"};
  // The expected text is built in the current locale, since the separators vary with the user's
  // language. The next two results hold no separator and can be written out.
  EXPECT_EQ(formatted(items), ListFormatter(Locale::current()).stringFromItems(items));
  EXPECT_EQ(formatted({"a"}), "a");
  EXPECT_EQ(formatted({}), "");
}

TEST(ListFormattingTest, FallbackJoin) {
  struct Case {
    std::vector<std::string> items;
    const char* expected;
  };
  // Commas join all items but the last, which gets "and" with no comma before it. The join must
  // work on the items: replacing the last ", " of a finished text would turn the final row into
  // "x, y and z".
  const Case cases[] = {
      {{"a", "b", "c"}, "a, b and c"},
      {{"a", "b"}, "a and b"},
      {{"a"}, "a"},
      {{}, ""},
      // An item holding ", " is not split by the last separator.
      {{"x", "y, z"}, "x and y, z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(formattedWithoutListFormatter(c.items), c.expected);
  }
}

}  // namespace
}  // namespace nimbrel
