#pragma once

#include "Calendar/Calendar.h"
#include "Foundation/Date.h"

namespace nimbrel {

// The clock and calendar that date texts and named instants are computed
// against. The default is the user's own: the system clock and the user's
// calendar (the process's time zone and locale, the locale's first weekday).
// Tests pass a fixed clock and a calendar of their choosing.
//
// A cheap value; the clock must outlive every copy.
struct DateContext {
  const Clock* clock = &Clock::system();
  Calendar calendar = Calendar::current();

  DateContext() = default;
  DateContext(const Clock& clockToUse, Calendar calendarToUse)
      : clock(&clockToUse), calendar(std::move(calendarToUse)) {}

  Date now() const { return clock->now(); }
};

}  // namespace nimbrel
