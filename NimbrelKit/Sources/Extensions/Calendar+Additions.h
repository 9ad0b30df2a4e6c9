#pragma once

#include "Calendar/Calendar.h"
#include "Foundation/Date.h"

// Tests of a date against the clock's current moment, in `calendar` (its
// time zone, and its first weekday for weeks). Safe from any thread.
namespace nimbrel {

// Same week of the year as now.
bool isDateInThisWeek(const Calendar& calendar, Date date, const Clock& clock = Clock::system());
// Same month (of the same year) as now.
bool isDateInThisMonth(const Calendar& calendar, Date date, const Clock& clock = Clock::system());
// Same year as now.
bool isDateInThisYear(const Calendar& calendar, Date date, const Clock& clock = Clock::system());
// Same week as the moment one week after now (a week-of-year step, carrying
// into the next year); false when that moment cannot be computed.
bool isDateInNextWeek(const Calendar& calendar, Date date, const Clock& clock = Clock::system());

}  // namespace nimbrel
