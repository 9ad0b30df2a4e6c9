/*
 * Does date arithmetic on a Gregorian calendar from ICU. A calculation takes the engine's lock,
 * loads a date or a set of fields into the ICU object and reads back fields or a time, so only
 * settings such as the time zone and first weekday carry over between calls. The with... methods
 * leave their own engine alone: they clone it, change the clone and wrap it in a new Calendar.
 * Months count from 1 in the public methods and from 0 in ICU, and are shifted where they cross
 * over.
 */
#include "Calendar/Calendar.h"

#include <unicode/gregocal.h>

#include <mutex>

#include "Calendar/ICUSupport.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

// One ICU calendar behind a lock: ICU calendars keep their fields as mutable
// state, so every operation sets the time and reads the fields under it.
struct Calendar::Engine {
  TimeZone timeZone;
  Locale locale;
  // Mutable because the engine is held through a pointer to const, yet its const methods must
  // lock.
  mutable std::mutex mutex;
  // Constness of the engine does not reach through this pointer, which is what lets the const
  // methods set the time. Hold the mutex when using it on an engine that is shared.
  std::unique_ptr<icu::Calendar> calendar;

  Engine(TimeZone zone, Locale loc, std::unique_ptr<icu::Calendar> engine)
      : timeZone(std::move(zone)), locale(std::move(loc)), calendar(std::move(engine)) {}

  // Runs `body` with the engine set to `date`; the lock is held throughout.
  template <class F>
  auto at(Date date, F&& body) const {
    // The mutex is not recursive, so a body must not call a method of the same Calendar that locks
    // again.
    std::lock_guard lock(mutex);
    UErrorCode status = U_ZERO_ERROR;
    // A failure here stays in status. ICU calls do nothing when handed a failed status, so a body
    // can make several calls and check once at the end.
    calendar->setTime(icu_support::toUDate(date), status);
    return body(*calendar, status);
  }

  std::shared_ptr<Engine> copy() const {
    // Cloning reads state that another thread may be changing. The copy gets a mutex of its own.
    std::lock_guard lock(mutex);
    return std::make_shared<Engine>(timeZone, locale,
                                    std::unique_ptr<icu::Calendar>(calendar->clone()));
  }
};

namespace {

std::unique_ptr<icu::Calendar> makeEngine(const TimeZone& timeZone, const Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(icu_support::toICU(timeZone),
                                                           icu_support::toICU(locale), status);
  if (U_FAILURE(status)) {
    fatalError(std::string("Cannot make a Gregorian calendar: ") + u_errorName(status));
  }
  // A wall time skipped by a clock change moves to the first valid moment: with 2:00 to 3:00
  // missing, 2:30 becomes 3:00.
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  // A wall time that occurs twice means its first occurrence.
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  return calendar;
}

int field(icu::Calendar& calendar, UCalendarDateFields name, UErrorCode& status) {
  return calendar.get(name, status);
}

// The Julian day of the calendar's current local date.
int julianDay(icu::Calendar& calendar, UErrorCode& status) {
  return field(calendar, UCAL_JULIAN_DAY, status);
}

int weekStartJulianDay(icu::Calendar& calendar, UErrorCode& status) {
  const int day = julianDay(calendar, status);
  const int weekday = field(calendar, UCAL_DAY_OF_WEEK, status);
  const int first = calendar.getFirstDayOfWeek(status);
  // Counts back to the first day of the week; adding 7 keeps the remainder from going negative.
  // With Monday (2) first, a Wednesday (4) goes back 2 days, and a Sunday (1) goes back (1 - 2 +
  // 7) % 7 = 6.
  return day - (weekday - first + 7) % 7;
}

// Callers dereference the result without testing it, so a component added to the enum needs a case
// here.
std::optional<UCalendarDateFields> icuField(CalendarComponent component) {
  switch (component) {
    case CalendarComponent::era:
      return UCAL_ERA;
    case CalendarComponent::year:
      return UCAL_YEAR;
    case CalendarComponent::month:
      return UCAL_MONTH;
    case CalendarComponent::weekOfYear:
      return UCAL_WEEK_OF_YEAR;
    case CalendarComponent::day:
      return UCAL_DATE;
    case CalendarComponent::hour:
      return UCAL_HOUR_OF_DAY;
    case CalendarComponent::minute:
      return UCAL_MINUTE;
    case CalendarComponent::second:
      return UCAL_SECOND;
  }
  return std::nullopt;
}

// What identifies the unit of `granularity` that the calendar's time lies in.
struct UnitKey {
  // Fields that a granularity does not use stay 0 in both keys and so do not affect the
  // comparison.
  int era = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const UnitKey&) const = default;
};

// Falling through adds the coarser units: minute granularity takes the minute, hour and day. The
// chain ends at day because a Julian day number identifies a date without month, year or era.
UnitKey unitKey(icu::Calendar& calendar, CalendarComponent granularity, UErrorCode& status) {
  UnitKey key;
  switch (granularity) {
    case CalendarComponent::second:
      key.second = field(calendar, UCAL_SECOND, status);
      [[fallthrough]];
    case CalendarComponent::minute:
      key.minute = field(calendar, UCAL_MINUTE, status);
      [[fallthrough]];
    case CalendarComponent::hour:
      key.hour = field(calendar, UCAL_HOUR_OF_DAY, status);
      [[fallthrough]];
    case CalendarComponent::day:
      key.day = julianDay(calendar, status);
      break;
    case CalendarComponent::weekOfYear:
      // A week is known by the Julian day it starts on, so a week that spans New Year is still one
      // unit.
      key.day = weekStartJulianDay(calendar, status);
      break;
    case CalendarComponent::month:
      key.month = field(calendar, UCAL_MONTH, status);
      [[fallthrough]];
    case CalendarComponent::year:
      key.year = field(calendar, UCAL_YEAR, status);
      [[fallthrough]];
    case CalendarComponent::era:
      // The era is needed beside the year, since year 5 occurs both before and after the start of
      // the common era.
      key.era = field(calendar, UCAL_ERA, status);
      break;
  }
  return key;
}

}  // namespace

Calendar::Calendar(TimeZone timeZone, Locale locale)
    : engine_(std::make_shared<const Engine>(timeZone, locale, makeEngine(timeZone, locale))) {}

Calendar::Calendar(std::shared_ptr<const Engine> engine) : engine_(std::move(engine)) {}

const Calendar& Calendar::current() {
  // Built on first use, with the time zone and locale of that moment kept from then on.
  static const Calendar calendar(TimeZone::current(), Locale::current());
  return calendar;
}

const TimeZone& Calendar::timeZone() const { return engine_->timeZone; }
const Locale& Calendar::locale() const { return engine_->locale; }

int Calendar::firstWeekday() const {
  std::lock_guard lock(engine_->mutex);
  UErrorCode status = U_ZERO_ERROR;
  return engine_->calendar->getFirstDayOfWeek(status);
}

int Calendar::minimumDaysInFirstWeek() const {
  std::lock_guard lock(engine_->mutex);
  return engine_->calendar->getMinimalDaysInFirstWeek();
}

Calendar Calendar::withTimeZone(TimeZone timeZone) const {
  auto copy = engine_->copy();
  // The zone lives in two places: ICU calculates with its own, and timeZone() returns the stored
  // one. ICU's is set first because the next line moves from the argument.
  copy->calendar->setTimeZone(icu_support::toICU(timeZone));
  copy->timeZone = std::move(timeZone);
  return Calendar(std::move(copy));
}

Calendar Calendar::withFirstWeekday(int weekday) const {
  // ICU numbers its weekdays the same way, 1 for Sunday to 7 for Saturday, so the value can be
  // cast directly.
  precondition(weekday >= 1 && weekday <= 7, "A first weekday is 1 (Sunday) ... 7 (Saturday)");
  auto copy = engine_->copy();
  copy->calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekday));
  return Calendar(std::move(copy));
}

DateComponents Calendar::dateComponents(Date date) const {
  return engine_->at(date, [](icu::Calendar& calendar, UErrorCode& status) {
    DateComponents components;
    components.era = field(calendar, UCAL_ERA, status);
    components.year = field(calendar, UCAL_YEAR, status);
    components.month = field(calendar, UCAL_MONTH, status) + 1;
    components.day = field(calendar, UCAL_DATE, status);
    components.hour = field(calendar, UCAL_HOUR_OF_DAY, status);
    components.minute = field(calendar, UCAL_MINUTE, status);
    components.second = field(calendar, UCAL_SECOND, status);
    components.weekday = field(calendar, UCAL_DAY_OF_WEEK, status);
    return components;
  });
}

int Calendar::component(CalendarComponent component, Date date) const {
  const UCalendarDateFields name = *icuField(component);
  return engine_->at(date, [name](icu::Calendar& calendar, UErrorCode& status) {
    const int value = field(calendar, name, status);
    // ICU gives January as 0; the other fields are passed on unchanged.
    return name == UCAL_MONTH ? value + 1 : value;
  });
}

int Calendar::weekday(Date date) const {
  return engine_->at(date, [](icu::Calendar& calendar, UErrorCode& status) {
    return field(calendar, UCAL_DAY_OF_WEEK, status);
  });
}

std::optional<Date> Calendar::date(const DateComponents& components) const {
  std::lock_guard lock(engine_->mutex);
  icu::Calendar& calendar = *engine_->calendar;
  // Drops the time left by the previous call. Date fields not set below take ICU's defaults, so
  // components with only hour 9 mean 1 January 1970, 9:00. ICU is lenient unless told otherwise
  // and carries values out of range: month 13 of 2024 is January 2025.
  calendar.clear();
  if (components.era) calendar.set(UCAL_ERA, *components.era);
  if (components.year) calendar.set(UCAL_YEAR, *components.year);
  if (components.month) calendar.set(UCAL_MONTH, *components.month - 1);
  if (components.day) calendar.set(UCAL_DATE, *components.day);
  calendar.set(UCAL_HOUR_OF_DAY, components.hour.value_or(0));
  calendar.set(UCAL_MINUTE, components.minute.value_or(0));
  calendar.set(UCAL_SECOND, components.second.value_or(0));
  calendar.set(UCAL_MILLISECOND, 0);
  UErrorCode status = U_ZERO_ERROR;
  const UDate result = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return icu_support::fromUDate(result);
}

std::optional<Date> Calendar::dateByAdding(CalendarComponent component, int value,
                                           Date date) const {
  const UCalendarDateFields name = *icuField(component);
  return engine_->at(date, [&](icu::Calendar& calendar, UErrorCode& status) -> std::optional<Date> {
    // ICU pins the day when the target month is shorter, so 31 January plus one month is the last
    // day of February. Adding days keeps the wall time across a clock change. A negative value
    // goes back.
    calendar.add(name, value, status);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return icu_support::fromUDate(result);
  });
}

std::optional<Date> Calendar::dateBySettingHour(int hour, int minute, int second, Date date) const {
  // Checked here because the lenient calendar would accept hour 24 and carry it into the next day.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  return engine_->at(date, [&](icu::Calendar& calendar, UErrorCode& status) -> std::optional<Date> {
    // The date fields must be read before clear() wipes them.
    const int era = field(calendar, UCAL_ERA, status);
    const int year = field(calendar, UCAL_YEAR, status);
    const int month = field(calendar, UCAL_MONTH, status);
    const int day = field(calendar, UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Rebuilding from cleared fields makes the wall-time options decide gaps
    // and repeated hours, instead of whatever offset the old time had.
    calendar.clear();
    // The call below sets no era, so without this line a date before the common era would land in
    // the common era.
    calendar.set(UCAL_ERA, era);
    calendar.set(year, month, day, hour, minute, second);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return icu_support::fromUDate(result);
  });
}

Date Calendar::startOfDay(Date date) const {
  // Midnight always forms (a gap at midnight resolves to its end); only an
  // engine failure could leave it unset.
  return dateBySettingHour(0, 0, 0, date).value_or(date);
}

bool Calendar::isDate(Date date, Date other, CalendarComponent granularity) const {
  // Locks by hand instead of using at(), because two dates are loaded in turn under one lock. The
  // first key must be taken before the second setTime replaces the fields.
  std::lock_guard lock(engine_->mutex);
  icu::Calendar& calendar = *engine_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(icu_support::toUDate(date), status);
  const UnitKey first = unitKey(calendar, granularity, status);
  calendar.setTime(icu_support::toUDate(other), status);
  const UnitKey second = unitKey(calendar, granularity, status);
  // An ICU failure on either date counts as not equal.
  return U_SUCCESS(status) && first == second;
}

bool Calendar::isDateInToday(Date date, Date now) const { return isDateInSameDay(date, now); }

bool Calendar::isDateInTomorrow(Date date, Date now) const {
  // Adds a calendar day, not 24 hours: at 23:30 before a 23-hour day, 24 hours later is already
  // 0:30 of the day after tomorrow.
  const auto tomorrow = dateByAdding(CalendarComponent::day, 1, now);
  return tomorrow && isDateInSameDay(date, *tomorrow);
}

bool Calendar::isDateInYesterday(Date date, Date now) const {
  // The same holds backwards: at 0:30 after a 23-hour day, 24 hours earlier is 23:30 two dates
  // back.
  const auto yesterday = dateByAdding(CalendarComponent::day, -1, now);
  return yesterday && isDateInSameDay(date, *yesterday);
}

}  // namespace nimbrel
