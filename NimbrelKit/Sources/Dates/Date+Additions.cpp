/*
 * Computes named instants, such as this evening or tomorrow morning, and tests dates against the
 * current moment. Clock and calendar both come from the DateContext, so a fixed clock gives
 * repeatable answers. The functions that look days ahead only work out a number of days and leave
 * the rest to daysFromNowAtNine.
 */
#include "Dates/Date+Additions.h"

namespace nimbrel::DateAdditions {
namespace {

// Moves by calendar days first and sets the hour second. Adding multiples of 24 hours instead
// could land on the wrong day across a daylight-saving change.
std::optional<Date> daysFromNowAtNine(int days, const DateContext& context) {
  const auto day = context.calendar.dateByAdding(CalendarComponent::day, days, context.now());
  if (!day) return std::nullopt;
  return context.calendar.dateBySettingHour(9, 0, 0, *day);
}

}  // namespace

Date now(const DateContext& context) { return context.now(); }

Date startOfToday(const DateContext& context) { return context.calendar.startOfDay(context.now()); }

// Called after 20:00, this gives an instant that has already passed.
std::optional<Date> thisEvening(const DateContext& context) {
  return context.calendar.dateBySettingHour(20, 0, 0, context.now());
}

std::optional<Date> tomorrowMorning(const DateContext& context) {
  return daysFromNowAtNine(1, context);
}

std::optional<Date> startOfNextWeek(const DateContext& context) {
  const int weekday = context.calendar.weekday(context.now());
  // With Sunday as first weekday (1), a Wednesday (4) gives (7 - 4) + 1 = 4 days, the coming
  // Sunday.
  const int days = (7 - weekday) + context.calendar.firstWeekday();
  if (days >= 8) return std::nullopt;
  return daysFromNowAtNine(days, context);
}

std::optional<Date> endOfThisWeek(const DateContext& context) {
  const int weekday = context.calendar.weekday(context.now());
  // With Monday as first weekday (2), a Wednesday (4) gives 6 - 4 = 2 days, so Friday; a Saturday
  // (7) gives -1 and no result.
  const int days = (context.calendar.firstWeekday() + 4) - weekday;
  if (days < 0) return std::nullopt;
  return daysFromNowAtNine(days, context);
}

// This and isInTheFuture each read the clock, so calling both on a date very close to now may
// judge it against two different instants.
bool isInThePast(Date date, const DateContext& context) {
  return date.timeIntervalSince(context.now()) < 0;
}

bool isInTheFuture(Date date, const DateContext& context) {
  return date.timeIntervalSince(context.now()) >= 0;
}

std::optional<Date> noon(Date date, const DateContext& context) {
  return context.calendar.dateBySettingHour(12, 0, 0, date);
}

std::optional<Date> startOfWorkday(Date date, const DateContext& context) {
  return context.calendar.dateBySettingHour(8, 0, 0, date);
}

std::optional<Date> endOfWorkday(Date date, const DateContext& context) {
  return context.calendar.dateBySettingHour(18, 0, 0, date);
}

bool isToday(Date date, const DateContext& context) {
  // The context's now is passed along, so its clock decides which day counts as today.
  return context.calendar.isDateInToday(date, context.now());
}

bool isTomorrow(Date date, const DateContext& context) {
  return context.calendar.isDateInTomorrow(date, context.now());
}

bool isYesterday(Date date, const DateContext& context) {
  return context.calendar.isDateInYesterday(date, context.now());
}

bool isThisWeek(Date date, const DateContext& context) {
  return context.calendar.isDate(date, context.now(), CalendarComponent::weekOfYear);
}

bool isThisMonth(Date date, const DateContext& context) {
  return context.calendar.isDate(date, context.now(), CalendarComponent::month);
}

bool isThisYear(Date date, const DateContext& context) {
  return context.calendar.isDate(date, context.now(), CalendarComponent::year);
}

}  // namespace nimbrel::DateAdditions
