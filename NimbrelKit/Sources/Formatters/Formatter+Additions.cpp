/*
 * Builds ready-configured formatters for dates, intervals, durations and numbers, and joins lists
 * of strings. Small private builders set up an object from a pattern, a localized template, a pair
 * of styles or a fixed POSIX and GMT setting, and most date presets just pick a builder and its
 * arguments. A preset builds a new object on each call, while the list formatter behind
 * formatted() is one static object for the process.
 */
#include "Calendar/ListFormatter.h"
#include "Formatters/Formatter+Additions.h"

namespace nimbrel::DateFormatterPresets {
namespace {

using Style = DateFormatter::Style;

DateFormatter withPattern(const char* pattern) {
  DateFormatter formatter;
  formatter.setDateFormat(pattern);
  return formatter;
}

// The string goes in as a localized template, not as a literal pattern, so it is not
// interchangeable with the strings given to withPattern.
DateFormatter withTemplate(const char* dateTemplate) {
  DateFormatter formatter;
  formatter.setLocalizedDateFormatFromTemplate(dateTemplate);
  return formatter;
}

DateFormatter withStyles(Style date, Style time) {
  DateFormatter formatter;
  formatter.setDateStyle(date);
  formatter.setTimeStyle(time);
  return formatter;
}

// The patterns passed here end in a quoted 'Z', which is literal text and not computed from the
// zone. The formatter must therefore run in GMT, or a local time would be labelled as UTC. The
// fixed locale keeps the user's regional settings out of the output.
DateFormatter posixUTC(const char* pattern) {
  DateFormatter formatter;
  formatter.setLocale(Locale("en_US_POSIX"));
  formatter.setTimeZone(TimeZone::gmt());
  formatter.setDateFormat(pattern);
  return formatter;
}

}  // namespace

DateFormatter day() { return withPattern("EEEE"); }
DateFormatter month() { return withPattern("MMMM"); }
DateFormatter monthDate() { return withPattern("MMM d"); }
DateFormatter dateMonthYear() { return withStyles(Style::mediumStyle, Style::none); }
DateFormatter fullDate() { return withStyles(Style::fullStyle, Style::none); }
DateFormatter fullDateTime() { return withStyles(Style::fullStyle, Style::shortStyle); }
DateFormatter fullDateTimeWithSeconds() { return withStyles(Style::fullStyle, Style::mediumStyle); }
DateFormatter weekdayDateMonth() { return withTemplate("EEEdMMM"); }
DateFormatter weekdayDateMonthYear() { return withTemplate("EEEEEEdMMMyy"); }
DateFormatter dateMonth() { return withTemplate("d MMM"); }
DateFormatter dateLongMonth() { return withTemplate("dMMMM"); }
DateFormatter weekday() { return withPattern("EEE"); }
DateFormatter weekdayDate() { return withPattern("EEE d"); }
DateFormatter weekOfYear() { return withPattern("w"); }
DateFormatter year() { return withPattern("yyyy"); }
DateFormatter simpleISO8601() { return posixUTC("yyyyMMdd'T'HHmmss'Z'"); }
DateFormatter iso8601() { return posixUTC("yyyy-MM-dd'T'HH:mm:ss'Z'"); }
// Uses the user's zone, so its day can differ from that of iso8601(): 23:30 on 2 January 2024 at
// UTC-5 gives "2024-01-02" here, but "2024-01-03T04:30:00Z" there.
DateFormatter dashedYearMonthDate() { return withPattern("yyyy-MM-dd"); }
DateFormatter shortTime() { return withStyles(Style::none, Style::shortStyle); }

DateFormatter relativeFullDate() {
  DateFormatter formatter = withStyles(Style::mediumStyle, Style::mediumStyle);
  formatter.setDoesRelativeDateFormatting(true);
  return formatter;
}

RelativeDateFormatter relativeShortDate(const DateContext& context) {
  return RelativeDateFormatter(true, context);
}

RelativeDateFormatter relativeCompactDate(const DateContext& context) {
  return RelativeDateFormatter(false, context);
}

}  // namespace nimbrel::DateFormatterPresets

namespace nimbrel::DateIntervalFormatterPresets {

DateIntervalFormatter time() {
  DateIntervalFormatter formatter;
  formatter.setDateStyle(DateIntervalFormatter::Style::mediumStyle);
  formatter.setTimeStyle(DateIntervalFormatter::Style::shortStyle);
  return formatter;
}

}  // namespace nimbrel::DateIntervalFormatterPresets

namespace nimbrel::DateComponentsFormatterPresets {
namespace {

using UnitsStyle = DateComponentsFormatter::UnitsStyle;

// Padding is what keeps a zero value visible, as "0 minutes"; both minute presets rely on it.
DateComponentsFormatter paddedMinutes() {
  DateComponentsFormatter formatter;
  formatter.setAllowedUnits(DurationUnits::minute);
  formatter.setUnitsStyle(UnitsStyle::full);
  formatter.setZeroFormattingBehavior(ZeroFormattingBehavior::pad);
  return formatter;
}

}  // namespace

DateComponentsFormatter minutes() { return paddedMinutes(); }

DateComponentsFormatter remainingMinutes() {
  DateComponentsFormatter formatter = paddedMinutes();
  formatter.setIncludesTimeRemainingPhrase(true);
  return formatter;
}

// The limit of one unit works together with the other two settings. For 1 h 5 min the single hour
// is folded into minutes, giving "65 minutes" with nothing lost to the limit; for 2 h 0 min the
// zero minutes are dropped, giving "2 hours".
DateComponentsFormatter hoursAndMinutes() {
  DateComponentsFormatter formatter;
  formatter.setAllowedUnits(DurationUnits::hour | DurationUnits::minute);
  formatter.setUnitsStyle(UnitsStyle::full);
  formatter.setZeroFormattingBehavior(ZeroFormattingBehavior::dropAll);
  formatter.setCollapsesLargestUnit(true);
  formatter.setMaximumUnitCount(1);
  return formatter;
}

DateComponentsFormatter durationWithSeconds() {
  DateComponentsFormatter formatter;
  formatter.setAllowedUnits(DurationUnits::hour | DurationUnits::minute | DurationUnits::second);
  formatter.setUnitsStyle(UnitsStyle::abbreviated);
  return formatter;
}

}  // namespace nimbrel::DateComponentsFormatterPresets

namespace nimbrel::NumberFormatterPresets {

NumberFormatter ordinal() {
  NumberFormatter formatter;
  formatter.setNumberStyle(NumberFormatter::Style::ordinal);
  return formatter;
}

NumberFormatter spellOut() {
  NumberFormatter formatter;
  formatter.setNumberStyle(NumberFormatter::Style::spellOut);
  return formatter;
}

}  // namespace nimbrel::NumberFormatterPresets

namespace nimbrel {

std::string formatted(const std::vector<std::string>& items) {
  // Locale::current() is called once, on the first use, and the formatter built from it serves
  // each later call. The language makes this initialization run once even when threads race to it.
  static const ListFormatter shared(Locale::current());
  return shared.stringFromItems(items);
}

std::string formattedWithoutListFormatter(const std::vector<std::string>& items) {
  // The last separator is placed by position, not found by searching the
  // text, so an item that itself holds ", " is left whole.
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // For a, b, c the last item has i + 1 == 3, so it gets " and " and b gets ", ". With two items
    // the only separator is " and ".
    if (i > 0) joined += i + 1 == items.size() ? " and " : ", ";
    joined += items[i];
  }
  return joined;
}

}  // namespace nimbrel
