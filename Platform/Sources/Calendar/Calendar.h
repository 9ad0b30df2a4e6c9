#pragma once

#include <memory>
#include <optional>

#include "Calendar/Locale.h"
#include "Calendar/TimeZone.h"
#include "Foundation/Date.h"

namespace nimbrel {

// The units a calendar counts in and compares at.
enum class CalendarComponent { era, year, month, weekOfYear, day, hour, minute, second };

// The calendar fields of an instant, or the fields to build one from. Months
// count from 1; weekdays from 1 (Sunday) to 7 (Saturday).
struct DateComponents {
  std::optional<int> era;
  std::optional<int> year;
  std::optional<int> month;
  std::optional<int> day;
  std::optional<int> hour;
  std::optional<int> minute;
  std::optional<int> second;
  std::optional<int> weekday;

  bool operator==(const DateComponents&) const = default;
};

// The Gregorian calendar in a time zone, with a locale's week conventions
// and a first weekday. A cheap, copyable value: copies share one immutable
// configuration, and every operation is safe from any thread (the shared
// engine is guarded by a lock).
//
// Wall times that do not exist (a daylight-saving gap) resolve to the next
// existing time; wall times that exist twice resolve to the first.
class Calendar {
 public:
  // First weekday and minimum days of the first week come from `locale`.
  Calendar(TimeZone timeZone, Locale locale);

  // The user's calendar: the process's time zone and locale, the first
  // weekday from the locale. One shared instance, made on first use.
  static const Calendar& current();

  const TimeZone& timeZone() const;
  const Locale& locale() const;
  // 1 (Sunday) ... 7 (Saturday).
  int firstWeekday() const;
  int minimumDaysInFirstWeek() const;

  // Returns a copy in another zone (the rest of the configuration kept).
  Calendar withTimeZone(TimeZone timeZone) const;
  // Returns a copy whose weeks start on `weekday`, 1 (Sunday) ... 7
  // (Saturday); other values stop the process.
  Calendar withFirstWeekday(int weekday) const;

  // The era, year, month, day, hour, minute, second and weekday of `date`.
  DateComponents dateComponents(Date date) const;
  // One field of `date`: the week of the year for weekOfYear; the weekday
  // has no component of its own, use `weekday`.
  int component(CalendarComponent component, Date date) const;
  // 1 (Sunday) ... 7 (Saturday).
  int weekday(Date date) const;

  // The instant of `components`; unset fields take their lowest value (the
  // year 1970 when the year is unset). Out-of-range fields carry over
  // (month 13 is January of the next year). Nothing when the engine fails.
  std::optional<Date> date(const DateComponents& components) const;
  // `value` units after `date`. Days, weeks, months and years keep the wall
  // time; hours and smaller add elapsed time. Nothing when the engine fails.
  std::optional<Date> dateByAdding(CalendarComponent component, int value, Date date) const;
  // The same calendar day as `date` at the given time (see the class note
  // for gaps and repeated hours); nothing for values out of range or when
  // the engine fails.
  std::optional<Date> dateBySettingHour(int hour, int minute, int second, Date date) const;
  // The first instant of `date`'s day.
  Date startOfDay(Date date) const;

  // Whether both instants fall in the same unit: same day, same week (by
  // this calendar's first weekday), same month, same year; for hours and
  // smaller, same wall-clock unit of the same day.
  bool isDate(Date date, Date other, CalendarComponent granularity) const;
  bool isDateInSameDay(Date date, Date other) const {
    return isDate(date, other, CalendarComponent::day);
  }
  // Today, tomorrow and yesterday as seen from `now`.
  bool isDateInToday(Date date, Date now) const;
  bool isDateInTomorrow(Date date, Date now) const;
  bool isDateInYesterday(Date date, Date now) const;

  struct Engine;

 private:
  explicit Calendar(std::shared_ptr<const Engine> engine);

  std::shared_ptr<const Engine> engine_;
};

}  // namespace nimbrel
