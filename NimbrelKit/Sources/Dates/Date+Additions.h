#pragma once

#include <optional>

#include "Dates/DateContext.h"
#include "Foundation/Date.h"

// Named instants and day-relative tests on `Date`, in the context's calendar
// (by default the user's). Each call reads the clock afresh; all are pure
// functions of the clock and the calendar and safe from any thread.
//
// Setting a time of day means the same calendar day at that time; a time in
// a daylight-saving gap becomes the next existing time, a repeated time the
// first of the two. Results are absent when the calendar cannot form them.
namespace nimbrel::DateAdditions {

// The current instant.
Date now(const DateContext& context = {});
// The first instant of the current day.
Date startOfToday(const DateContext& context = {});
// Today at 20:00:00.
std::optional<Date> thisEvening(const DateContext& context = {});
// One calendar day from now, at 09:00:00.
std::optional<Date> tomorrowMorning(const DateContext& context = {});
// With w the weekday of now and f the first weekday (1 = Sunday ... 7 =
// Saturday), n = (7 - w) + f days from now at 09:00:00; absent when n is 8
// or more (today is itself the first day of the week).
std::optional<Date> startOfNextWeek(const DateContext& context = {});
// n = (f + 4) - w days from now at 09:00:00: the fifth day of the week;
// absent once that day has passed (n negative).
std::optional<Date> endOfThisWeek(const DateContext& context = {});

// `date` lies before now.
bool isInThePast(Date date, const DateContext& context = {});
// `date` is now or later (the present instant counts as future).
bool isInTheFuture(Date date, const DateContext& context = {});

// `date`'s day at 12:00:00, 08:00:00 and 18:00:00.
std::optional<Date> noon(Date date, const DateContext& context = {});
std::optional<Date> startOfWorkday(Date date, const DateContext& context = {});
std::optional<Date> endOfWorkday(Date date, const DateContext& context = {});

// The calendar's today, tomorrow and yesterday as seen from now.
bool isToday(Date date, const DateContext& context = {});
bool isTomorrow(Date date, const DateContext& context = {});
bool isYesterday(Date date, const DateContext& context = {});
// Same week of the year as now (weeks start on the calendar's first weekday).
bool isThisWeek(Date date, const DateContext& context = {});
// Same month, same year as now.
bool isThisMonth(Date date, const DateContext& context = {});
bool isThisYear(Date date, const DateContext& context = {});

}  // namespace nimbrel::DateAdditions
