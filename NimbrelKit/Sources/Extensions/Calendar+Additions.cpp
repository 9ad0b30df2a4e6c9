/*
 * Places a date relative to the present by asking the calendar whether it shares a week, month or
 * year with a reference moment. That moment is the clock's now or, for the next-week test, now
 * moved on by one week.
 */
#include "Extensions/Calendar+Additions.h"

namespace nimbrel {

bool isDateInThisWeek(const Calendar& calendar, Date date, const Clock& clock) {
  return calendar.isDate(date, clock.now(), CalendarComponent::weekOfYear);
}

bool isDateInThisMonth(const Calendar& calendar, Date date, const Clock& clock) {
  return calendar.isDate(date, clock.now(), CalendarComponent::month);
}

bool isDateInThisYear(const Calendar& calendar, Date date, const Clock& clock) {
  return calendar.isDate(date, clock.now(), CalendarComponent::year);
}

bool isDateInNextWeek(const Calendar& calendar, Date date, const Clock& clock) {
  const auto nextWeek = calendar.dateByAdding(CalendarComponent::weekOfYear, 1, clock.now());
  return nextWeek && calendar.isDate(date, *nextWeek, CalendarComponent::weekOfYear);
}

}  // namespace nimbrel
