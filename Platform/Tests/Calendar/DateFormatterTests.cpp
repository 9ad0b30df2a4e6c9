/*
 * Checks the text DateFormatter writes from patterns, templates, styles and relative day names.
 * Formatters come from formatter(), which fixes locale and zone so that the machine's own settings
 * do not affect the result; each test then picks a pattern, a template or styles. Tests of
 * relative names also set a FixedClock, which decides what today is. Expected strings are matched
 * exactly, down to the kind of space used.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Calendar/DateFormatter.h"
#include "CalendarTestSupport/CalendarTestSupport.h"

namespace nimbrel {
namespace {

using testing::kyiv;
using testing::newYork;
using testing::utc;
using Style = DateFormatter::Style;

// ICU writes a narrow no-break space before the day period.
#define NNBSP "\u202f"

// Returns a formatter with neither pattern nor style, a state in which it writes empty text until
// the test sets one.
DateFormatter formatter(const char* locale, TimeZone zone) {
  DateFormatter made;
  made.setLocale(Locale(locale));
  made.setTimeZone(std::move(zone));
  return made;
}

TEST(DateFormatterPatterns, PatternsAndTemplatesInTheFormattersZone) {
  struct Case {
    const char* locale;
    TimeZone zone;
    const char* pattern;
    bool isTemplate;
    Date date;
    const char* expected;
  };
  // This instant reads 05:04:05 in Kyiv and 22:04:05 on the previous evening in New York, which is
  // why the New York row expects 1 January.
  const Date date = utc(2024, 1, 2, 3, 4, 5);
  // Saturday 23:30 UTC: already Sunday in Kyiv, still Saturday in New York.
  const Date lateSaturday = utc(2024, 1, 6, 23, 30);
  // A pattern fixes order and punctuation, with quoted text such as 'T' copied as it stands. A
  // template names only the wanted fields and the locale arranges them: "EEEdMMM" becomes "Tue,
  // Jan 2" in en_US and "Tue, 2 Jan" in en_GB.
  const Case cases[] = {
      {"en_US", kyiv(), "EEEE", false, lateSaturday, "Sunday"},
      {"en_US", newYork(), "EEEE", false, lateSaturday, "Saturday"},
      {"en_US", kyiv(), "MMM d", false, date, "Jan 2"},
      {"en_US", kyiv(), "yyyy-MM-dd'T'HH:mm", false, date, "2024-01-02T05:04"},
      {"en_US", newYork(), "yyyy-MM-dd HH:mm", false, date, "2024-01-01 22:04"},
      {"de_DE", kyiv(), "EEEE d. MMMM", false, date, "Dienstag 2. Januar"},
      {"en_US", kyiv(), "EEEdMMM", true, date, "Tue, Jan 2"},
      {"en_GB", kyiv(), "EEEdMMM", true, date, "Tue, 2 Jan"},
      {"en_US", kyiv(), "dMMMM", true, date, "January 2"},
      {"de_DE", kyiv(), "dMMMM", true, date, "2. Januar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.zone.identifier() + " " + c.pattern);
    DateFormatter made = formatter(c.locale, c.zone);
    if (c.isTemplate) {
      made.setLocalizedDateFormatFromTemplate(c.pattern);
    } else {
      made.setDateFormat(c.pattern);
    }
    EXPECT_EQ(made.stringFrom(c.date), c.expected);
  }
}

TEST(DateFormatterStyles, StylesUseTheLocalesPatterns) {
  struct Case {
    Style date, time;
    const char* expected;
  };
  // A style of none leaves its part out, and two of them leave nothing at all. The full date style
  // is joined to the time by "at", whichever time style follows.
  const Case cases[] = {
      {Style::mediumStyle, Style::none, "Jan 2, 2024"},
      {Style::fullStyle, Style::none, "Tuesday, January 2, 2024"},
      {Style::fullStyle, Style::shortStyle, "Tuesday, January 2, 2024 at 5:04" NNBSP "AM"},
      {Style::fullStyle, Style::mediumStyle, "Tuesday, January 2, 2024 at 5:04:05" NNBSP "AM"},
      {Style::none, Style::shortStyle, "5:04" NNBSP "AM"},
      {Style::none, Style::none, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    DateFormatter made = formatter("en_US", kyiv());
    made.setDateStyle(c.date);
    made.setTimeStyle(c.time);
    EXPECT_EQ(made.stringFrom(utc(2024, 1, 2, 3, 4, 5)), c.expected);
  }
}

// A pattern and the styles replace each other, so whichever was set last decides the output.
TEST(DateFormatterStyles, TheLastKindOfSettingWins) {
  DateFormatter made = formatter("en_US", kyiv());
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2)), "");
  made.setDateFormat("yyyy");
  made.setDateStyle(Style::mediumStyle);
  // Once a style is set, dateFormat() reports the locale's pattern behind it instead of the "yyyy"
  // set before.
  EXPECT_EQ(made.dateFormat(), "MMM d, y");
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2)), "Jan 2, 2024");
  made.setDateFormat("yyyy");
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2)), "2024");
  made.setLocale(Locale("de_DE"));
  // Setting the style again is what displaces the "yyyy" pattern, now with German conventions.
  made.setDateStyle(Style::mediumStyle);
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2)), "02.01.2024");
}

// Relative names count local calendar days, not spans of 24 hours: 22:10 UTC is only forty minutes
// after the clock's time, yet it is "Tomorrow" in Kyiv, where it reads 00:10 on 3 January.
TEST(DateFormatterRelative, NamesDaysAroundTheClocksToday) {
  // 21:30 UTC on Jan 2 is 23:30 in Kyiv and 16:30 in New York.
  const FixedClock clock(utc(2024, 1, 2, 21, 30));
  struct Case {
    const char* locale;
    TimeZone zone;
    Style time;
    Date date;
    const char* expected;
  };
  // How far the names reach depends on the locale: German has words for two days back and two days
  // ahead. The last row has today's day and month but the year before, and must be written as a
  // plain date.
  const Case cases[] = {
      {"en_US", kyiv(), Style::mediumStyle, utc(2024, 1, 2, 3, 4, 5), "Today, 5:04:05" NNBSP "AM"},
      // 22:10 UTC is past midnight in Kyiv but not in New York.
      {"en_US", kyiv(), Style::mediumStyle, utc(2024, 1, 2, 22, 10),
       "Tomorrow, 12:10:00" NNBSP "AM"},
      {"en_US", newYork(), Style::mediumStyle, utc(2024, 1, 2, 22, 10),
       "Today, 5:10:00" NNBSP "PM"},
      {"en_US", kyiv(), Style::none, utc(2024, 1, 1, 12), "Yesterday"},
      // English has no word two days out: the plain date.
      {"en_US", kyiv(), Style::none, utc(2023, 12, 31, 12), "Dec 31, 2023"},
      {"de_DE", kyiv(), Style::none, utc(2023, 12, 31, 12), "Vorgestern"},
      {"de_DE", kyiv(), Style::shortStyle, utc(2024, 1, 4, 12), "Übermorgen, 14:00"},
      {"en_US", kyiv(), Style::shortStyle, utc(2023, 1, 2, 12), "Jan 2, 2023, 2:00" NNBSP "PM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    DateFormatter made = formatter(c.locale, c.zone);
    made.setDateStyle(Style::mediumStyle);
    made.setTimeStyle(c.time);
    made.setDoesRelativeDateFormatting(true);
    made.setClock(clock);
    EXPECT_EQ(made.stringFrom(c.date), c.expected);
  }
}

// Relative names stand in for the date part only. The date here is the clock's today, but with no
// date style there is nothing to replace, so the time appears alone.
TEST(DateFormatterRelative, NeedsADateStyle) {
  const FixedClock clock(utc(2024, 1, 2, 12));
  DateFormatter made = formatter("en_US", kyiv());
  made.setTimeStyle(Style::shortStyle);
  made.setDoesRelativeDateFormatting(true);
  made.setClock(clock);
  EXPECT_EQ(made.stringFrom(utc(2024, 1, 2, 12)), "2:00" NNBSP "PM");
}

// Four threads format through one formatter at once, 500 rounds each. All settings are finished
// before the first thread starts, so only stringFrom runs concurrently. One date takes a relative
// name and the other a plain date, which makes the threads mix both kinds of output.
TEST(DateFormatterSharing, OneFormatterServesManyThreads) {
  const FixedClock clock(utc(2024, 1, 2, 12));
  DateFormatter shared = formatter("en_US", kyiv());
  shared.setDateStyle(Style::mediumStyle);
  shared.setTimeStyle(Style::shortStyle);
  shared.setDoesRelativeDateFormatting(true);
  shared.setClock(clock);
  const std::string today = "Today, 2:00" NNBSP "PM";
  const std::string older = "Jan 2, 2023, 2:00" NNBSP "PM";

  // One counter per thread: each thread writes only its own element, so no lock is needed and the
  // assertion can stay on the main thread.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // The index is captured by value because the loop changes it while threads run. The references
    // stay valid because the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (shared.stringFrom(utc(2024, 1, 2, 12)) != today) ++mismatches[t];
        if (shared.stringFrom(utc(2023, 1, 2, 12)) != older) ++mismatches[t];
      }
    });
  }
  // Joining first ensures that all counts are final before they are compared.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace nimbrel
