/*
 * Builds the seven upcoming day buckets and turns a bucket into its sort key, title and subtitle.
 * Weekday, month and day texts go through format, which uses either process-wide formatters or one
 * made for the call. Titles depend on the clock at the time of the call, so one bucket can read
 * "Tomorrow" and later "Today", while sortedID depends on the bucket alone.
 */
#include "Dates/DateGranularity.h"

#include "Calendar/DateFormatter.h"
#include "Foundation/Value.h"

namespace nimbrel {
namespace {

enum class SharedPattern { weekday, month, monthDay };

const char* patternText(SharedPattern pattern) {
  switch (pattern) {
    case SharedPattern::weekday:
      return "EEEE";
    case SharedPattern::month:
      return "MMMM";
    case SharedPattern::monthDay:
      return "MMM d";
  }
  return "";
}

DateFormatter makeFormatter(SharedPattern pattern, const Locale& locale, const TimeZone& zone) {
  DateFormatter formatter;
  formatter.setLocale(locale);
  formatter.setTimeZone(zone);
  formatter.setDateFormat(patternText(pattern));
  return formatter;
}

// All three formatters are built together on the first call, whichever pattern is asked for.
// Initialization of function-local statics is thread-safe, and afterwards the formatters are only
// read through const references.
const DateFormatter& sharedFormatter(SharedPattern pattern) {
  static const DateFormatter weekday =
      makeFormatter(SharedPattern::weekday, Locale::current(), TimeZone::current());
  static const DateFormatter month =
      makeFormatter(SharedPattern::month, Locale::current(), TimeZone::current());
  static const DateFormatter monthDay =
      makeFormatter(SharedPattern::monthDay, Locale::current(), TimeZone::current());
  switch (pattern) {
    case SharedPattern::weekday:
      return weekday;
    case SharedPattern::month:
      return month;
    // Leaving by break instead of returning here gives the function a return on every path, even
    // for a value outside the enumerators.
    case SharedPattern::monthDay:
      break;
  }
  return monthDay;
}

// Names must be written in the zone the calendar judged the day in: a day
// starting at midnight in Kyiv is still the previous weekday in New York.
std::string format(SharedPattern pattern, Date date, const DateContext& context) {
  const Calendar& calendar = context.calendar;
  // Both have to match: the zone decides which day the date falls on, the locale the language of
  // its name.
  if (calendar.timeZone() == TimeZone::current() && calendar.locale() == Locale::current()) {
    return sharedFormatter(pattern).stringFrom(date);
  }
  return makeFormatter(pattern, calendar.locale(), calendar.timeZone()).stringFrom(date);
}

}  // namespace

std::vector<DateGranularity> DateGranularity::upcomingSevenDays(const DateContext& context) {
  const Calendar& calendar = context.calendar;
  const Date now = context.now();
  std::vector<DateGranularity> days;
  days.reserve(7);
  for (int offset = 0; offset < 7; ++offset) {
    // Each offset counts from now, not from the previous entry, so a day that cannot be formed is
    // skipped without shifting the ones after it.
    const auto later = calendar.dateByAdding(CalendarComponent::day, offset, now);
    if (!later) continue;
    const DateComponents parts = calendar.dateComponents(*later);
    // Copying only these fields drops the time of day, so the calendar forms the start of the day.
    // The era goes along because a year number alone can be ambiguous in calendars with several
    // eras.
    DateComponents dayOnly;
    dayOnly.era = parts.era;
    dayOnly.year = parts.year;
    dayOnly.month = parts.month;
    dayOnly.day = parts.day;
    if (const auto start = calendar.date(dayOnly)) days.push_back(day(*start));
  }
  return days;
}

std::string DateGranularity::sortedID() const {
  // The leading digit orders the kinds. Within a kind the keys compare as text, which follows time
  // order while the seconds have the same number of digits, as present-day dates do with ten.
  switch (kind_) {
    case Kind::day:
      return "0.day." + doubleDescription(date_.secondsSince1970);
    case Kind::week:
      return "1.week";
    case Kind::month:
      break;
  }
  return "2.month." + doubleDescription(date_.secondsSince1970);
}

std::string DateGranularity::title(const DateContext& context) const {
  switch (kind_) {
    case Kind::day:
      if (context.calendar.isDateInToday(date_, context.now())) return "Today";
      if (context.calendar.isDateInTomorrow(date_, context.now())) return "Tomorrow";
      // Every other day, past ones included, gets its bare weekday name, so two days a week apart
      // share a title and differ in their subtitle.
      return format(SharedPattern::weekday, date_, context);
    case Kind::week:
      return "Next Week";
    case Kind::month:
      break;
  }
  std::string name = format(SharedPattern::month, date_, context);
  // Seen in June, a date in that same June gives "Rest of June", while one in July gives "July".
  if (context.calendar.isDate(date_, context.now(), CalendarComponent::month)) {
    return "Rest of " + name;
  }
  return name;
}

std::optional<std::string> DateGranularity::subtitle(const DateContext& context) const {
  if (kind_ != Kind::day) return std::nullopt;
  return format(SharedPattern::monthDay, date_, context);
}

}  // namespace nimbrel
