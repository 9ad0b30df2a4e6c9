/*
 * Checks the text of the formatters for intervals, durations, numbers, lists and ISO 8601 dates,
 * the last in both directions. Most of it is table-driven: duration and number rows each configure
 * a new formatter, so no setting carries over from the row before. Locales and zones are set
 * explicitly where the output depends on them. Durations that are not finite and date texts
 * outside the accepted form are expected to give an absent value, not a default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "Calendar/DateComponentsFormatter.h"
#include "Calendar/DateIntervalFormatter.h"
#include "Calendar/ISO8601DateFormatter.h"
#include "Calendar/ListFormatter.h"
#include "Calendar/NumberFormatter.h"
#include "CalendarTestSupport/CalendarTestSupport.h"

namespace nimbrel {
namespace {

using testing::kyiv;
using testing::newYork;
using testing::utc;

// The spaces found in the expected texts: a narrow no-break space before AM or PM and a thin space
// around a range's dash. They are macros so that they join the neighbouring string literals.
#define NNBSP "\u202f"
#define THIN "\u2009"

TEST(DateIntervalFormatterTest, SharedPartsAreWrittenOnce) {
  DateIntervalFormatter made;
  made.setLocale(Locale("en_US"));
  made.setTimeZone(kyiv());
  // No style has been chosen yet, so even a valid interval gives empty text.
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2, 3), utc(2024, 1, 2, 4)), "");
  made.setDateStyle(DateIntervalFormatter::Style::mediumStyle);
  made.setTimeStyle(DateIntervalFormatter::Style::shortStyle);
  // In Kyiv these are 05:04 and 06:04 on the same morning, so the date and the "AM" are shared and
  // appear once.
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2, 3, 4), utc(2024, 1, 2, 4, 4)),
            "Jan 2, 2024, 5:04" THIN "–" THIN "6:04" NNBSP "AM");
  // The ends fall on different days, so both are written in full, including the year they share.
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2, 3, 4), utc(2024, 1, 5, 3, 4)),
            "Jan 2, 2024, 5:04" NNBSP "AM" THIN "–" THIN "Jan 5, 2024, 5:04" NNBSP "AM");
  // Changing the zone of a formatter already in use must take effect: the same instants now fall
  // on the evening of 1 January and share "PM" instead.
  made.setTimeZone(newYork());
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2, 3, 4), utc(2024, 1, 2, 4, 4)),
            "Jan 1, 2024, 10:04" THIN "–" THIN "11:04" NNBSP "PM");
}

TEST(DateComponentsFormatterTest, UnitsStylesAndZeroRules) {
  using Units = DurationUnits;
  using Zero = ZeroFormattingBehavior;
  using UnitsStyle = DateComponentsFormatter::UnitsStyle;
  // One formatter setup, named so that a failing row can be traced. A maximumUnits of 0 sets no
  // limit, as the rows showing three units confirm.
  struct Config {
    const char* name;
    Units units;
    UnitsStyle style;
    Zero zero;
    bool collapse;
    int maximumUnits;
    bool remaining;
  };
  const Config minutes{"minutes", Units::minute, UnitsStyle::full, Zero::pad, false, 0, false};
  const Config remaining{"remaining", Units::minute, UnitsStyle::full, Zero::pad, false, 0, true};
  // Collapsing comes before the limit of one unit: 3900 seconds are 1 hour 5 minutes, and a single
  // hour folds into "65 minutes". 7500 seconds are 2 hours 5 minutes; two hours do not fold, so
  // the limit cuts the rest to "2 hours". Although zeros are dropped, a duration of 0 still reads
  // "0 minutes".
  const Config hoursAndMinutes{"hoursAndMinutes",
                               Units::hour | Units::minute,
                               UnitsStyle::full,
                               Zero::dropAll,
                               true,
                               1,
                               false};
  // Zero units are left out wherever they stand: 3603 seconds are 1 hour, 0 minutes and 3 seconds,
  // written "1h 3s". A negative duration carries one minus sign in front, not one per unit.
  const Config withSeconds{"withSeconds",
                           Units::hour | Units::minute | Units::second,
                           UnitsStyle::abbreviated,
                           Zero::standard,
                           false,
                           0,
                           false};
  // Zero hours in front are dropped but the minutes stay, so 5 seconds read "0:05" and not "5".
  // The first field is not padded while the later ones have two digits.
  const Config positional{"positional",
                          Units::hour | Units::minute | Units::second,
                          UnitsStyle::positional,
                          Zero::standard,
                          false,
                          0,
                          false};
  // Padding keeps all the allowed units and gives each two digits, so 65 seconds show a zero hour
  // as well.
  const Config padded{"padded",
                      Units::hour | Units::minute | Units::second,
                      UnitsStyle::positional,
                      Zero::pad,
                      false,
                      0,
                      false};
  const Config spelled{
      "spelled", Units::hour | Units::minute, UnitsStyle::spellOut, Zero::standard, false, 0,
      false};
  struct Case {
    Config config;
    double seconds;
    std::optional<std::string> expected;
  };
  // The smallest allowed unit absorbs what is left by rounding: 89 seconds are 1.48 minutes and
  // give 1, while 90 are exactly 1.5 and give 2. Singular and plural follow the rounded number.
  const Case cases[] = {
      {minutes, 0, "0 minutes"},
      {minutes, 300, "5 minutes"},
      {minutes, 89, "1 minute"},
      {minutes, 90, "2 minutes"},  // the rest rounds half away from zero
      {minutes, 7500, "125 minutes"},
      {remaining, 300, "5 minutes remaining"},
      {hoursAndMinutes, 3900, "65 minutes"},  // one hour collapses into minutes
      {hoursAndMinutes, 7500, "2 hours"},     // one unit at most
      {hoursAndMinutes, 9000, "3 hours"},     // 2.5 hours round up
      {hoursAndMinutes, 7200, "2 hours"},
      {hoursAndMinutes, 0, "0 minutes"},
      {withSeconds, 3723, "1h 2m 3s"},
      {withSeconds, 3603, "1h 3s"},  // the middle zero dropped
      {withSeconds, 3600, "1h"},
      {withSeconds, -65, "-1m 5s"},
      {positional, 5, "0:05"},
      {positional, 3723, "1:02:03"},
      {padded, 65, "00:01:05"},
      {spelled, 3900, "one hour, five minutes"},
      {withSeconds, std::nan(""), std::nullopt},
      {withSeconds, INFINITY, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.config.name) + " " + std::to_string(c.seconds));
    DateComponentsFormatter made;
    made.setLocale(Locale("en_US"));
    made.setAllowedUnits(c.config.units);
    made.setUnitsStyle(c.config.style);
    made.setZeroFormattingBehavior(c.config.zero);
    made.setCollapsesLargestUnit(c.config.collapse);
    made.setMaximumUnitCount(c.config.maximumUnits);
    made.setIncludesTimeRemainingPhrase(c.config.remaining);
    EXPECT_EQ(made.stringFrom(c.seconds), c.expected);
  }
}

TEST(NumberFormatterTest, Styles) {
  using Style = NumberFormatter::Style;
  struct Case {
    const char* locale;
    Style style;
    double value;
    const char* expected;
  };
  // Styles that write whole numbers round a tie to the even neighbour, so 1234.5 gives "1234" and
  // 2.5 gives "2nd"; decimal and spelled-out styles keep the fraction. 113 ends in 3 but takes
  // "th", as the English numbers ending in 11 to 13 do.
  const Case cases[] = {
      {"en_US", Style::none, 1234.5, "1234"},  // half to even
      {"en_US", Style::decimal, 1234.5, "1,234.5"},
      {"en_US", Style::ordinal, 1, "1st"},
      {"en_US", Style::ordinal, 22, "22nd"},
      {"en_US", Style::ordinal, 113, "113th"},
      {"en_US", Style::ordinal, 2.5, "2nd"},
      {"en_US", Style::spellOut, 123, "one hundred twenty-three"},
      {"en_US", Style::spellOut, 1.5, "one point five"},
      {"de_DE", Style::spellOut, 21, "ein\u00ADund\u00ADzwanzig"},  // soft hyphens
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    NumberFormatter made;
    made.setLocale(Locale(c.locale));
    made.setNumberStyle(c.style);
    EXPECT_EQ(made.stringFrom(c.value), c.expected);
  }
  NumberFormatter ordinal;
  ordinal.setLocale(Locale("en_US"));
  ordinal.setNumberStyle(Style::ordinal);
  // Passes an integer instead of a double, which must produce the same kind of ordinal.
  EXPECT_EQ(ordinal.stringFrom(std::int64_t{3}), "3rd");
}

// American English puts a comma before the final "and", British English does not. Two items need
// no comma, one item stands alone, and an empty list gives empty text.
TEST(ListFormatterTest, JoinsTheLocalesWay) {
  const ListFormatter us(Locale("en_US"));
  const ListFormatter gb(Locale("en_GB"));
  EXPECT_EQ(us.stringFromItems({"a", "b", "c"}), "a, b, and c");
  EXPECT_EQ(gb.stringFromItems({"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(gb.stringFromItems({"a", "b"}), "a and b");
  EXPECT_EQ(gb.stringFromItems({"a"}), "a");
  EXPECT_EQ(gb.stringFromItems({}), "");
}

TEST(ISO8601DateFormatterTest, WritesTheInternetProfile) {
  using Options = ISO8601DateFormatter::Options;
  struct Case {
    Options options;
    TimeZone zone;
    Date date;
    const char* expected;
  };
  const Date date{1704164645.678};  // 2024-01-02T03:04:05.678Z
  // With milliseconds the value is rounded and may carry: .9996 turns second 05 into 06.000.
  // Without them the fraction is cut, so .678 leaves 05. Half a second before 1970 must borrow
  // from the day before. GMT is written as "Z" and other zones as signed hours and minutes: at
  // -03:30 the time 03:04:05 becomes 23:34:05 on the previous date.
  const Case cases[] = {
      {Options::internetDateTimeWithFractionalSeconds, TimeZone::gmt(), date,
       "2024-01-02T03:04:05.678Z"},
      {Options::internetDateTime, TimeZone::gmt(), date, "2024-01-02T03:04:05Z"},
      {Options::internetDateTimeWithFractionalSeconds, TimeZone::gmt(), Date{1704164645.9996},
       "2024-01-02T03:04:06.000Z"},
      {Options::internetDateTimeWithFractionalSeconds, TimeZone::gmt(), Date{-0.5},
       "1969-12-31T23:59:59.500Z"},
      {Options::internetDateTime, kyiv(), date, "2024-01-02T05:04:05+02:00"},
      {Options::internetDateTime, TimeZone::forSecondsFromGMT(-(3 * 3600 + 30 * 60)), date,
       "2024-01-01T23:34:05-03:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ISO8601DateFormatter(c.options, c.zone).stringFrom(c.date), c.expected);
  }
}

TEST(ISO8601DateFormatterTest, ReadsOnlyTheWholeProfile) {
  const ISO8601DateFormatter fractional(
      ISO8601DateFormatter::Options::internetDateTimeWithFractionalSeconds);
  // Built with the default options, it takes whole seconds only.
  const ISO8601DateFormatter whole;
  struct Case {
    const ISO8601DateFormatter* formatter;
    const char* text;
    std::optional<Date> expected;
  };
  // Each formatter accepts only its own form: the fractional one insists on a fraction, here of
  // one, three or six digits, and the other refuses it. An offset is applied, so 05:04:05 at
  // +02:00 equals 03:04:05 UTC. The date must exist, which admits 29 February in 2024 but not in
  // 2023. Lower-case letters, a trailing space, an offset without its colon and a missing zone are
  // all refused, not repaired.
  const Case cases[] = {
      {&fractional, "2024-01-02T03:04:05.678Z", Date{1704164645.678}},
      {&fractional, "2024-01-02T03:04:05.5Z", Date{1704164645.5}},
      {&fractional, "2024-01-02T03:04:05.123456Z", Date{1704164645.123456}},
      {&fractional, "2024-01-02T05:04:05.678+02:00", Date{1704164645.678}},
      {&fractional, "2024-02-29T00:00:00.000Z", utc(2024, 2, 29)},
      {&whole, "2024-01-02T03:04:05Z", Date{1704164645}},
      {&whole, "2024-01-01T22:04:05-05:00", Date{1704164645}},
      {&fractional, "2024-01-02T03:04:05Z", std::nullopt},
      {&whole, "2024-01-02T03:04:05.678Z", std::nullopt},
      {&fractional, "2024-01-02T03:04:05.Z", std::nullopt},
      {&fractional, "2023-02-29T00:00:00.000Z", std::nullopt},
      {&fractional, "2024-13-02T03:04:05.678Z", std::nullopt},
      {&fractional, "2024-01-02T24:00:00.000Z", std::nullopt},
      {&fractional, "2024-01-02t03:04:05.678z", std::nullopt},
      {&fractional, "2024-01-02T03:04:05.678", std::nullopt},
      {&fractional, "2024-01-02T03:04:05.678Z ", std::nullopt},
      {&fractional, "2024-01-02T03:04:05.678+0200", std::nullopt},
      {&fractional, "24-01-02T03:04:05.678Z", std::nullopt},
      {&fractional, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.formatter->dateFrom(c.text), c.expected);
  }
}

// A double cannot hold most millisecond values exactly, so a stored .678 may lie slightly below
// the true value. Writing it back has to round to the nearest millisecond; cutting digits could
// give .677. The 1960 text covers negative seconds, before the epoch.
TEST(ISO8601DateFormatterTest, MillisecondTextsRoundTrip) {
  const ISO8601DateFormatter fractional(
      ISO8601DateFormatter::Options::internetDateTimeWithFractionalSeconds);
  for (const char* text : {"2024-01-02T03:04:05.678Z", "1999-12-31T23:59:59.999Z",
                           "1970-01-01T00:00:00.001Z", "1960-06-15T12:00:00.100Z"}) {
    SCOPED_TRACE(text);
    const auto date = fractional.dateFrom(text);
    // Ends the test if the text was not read, since the date is dereferenced next.
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(fractional.stringFrom(*date), text);
  }
}

}  // namespace
}  // namespace nimbrel
