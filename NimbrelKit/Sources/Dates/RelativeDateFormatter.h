#pragma once

#include <string>

#include "Calendar/DateFormatter.h"
#include "Dates/DateContext.h"
#include "Foundation/Date.h"

namespace nimbrel {

// A date formatter that writes how long ago a date was, against the
// context's clock and calendar (by default the user's):
//   under a minute:   "now" (short); "Just now" or "<n> seconds ago" (long)
//   earlier today:    "<n>h" / "<n> hours ago" from an hour on, else
//                     "<n>m" / "<n> minutes ago"
//   yesterday:        "1d" / "1 day ago"
//   this week:        "EEE d" ("Tue 2"); this year: "MMM d"; else "yyyy"
// Counts are whole units rounded toward the past before the sign is
// dropped, so 90 seconds ago reads 2 minutes and 90 seconds ahead 1 minute;
// the long texts are always plural and always say "ago". The week, month
// and year texts come from a new date formatter in the calendar's locale
// and zone on each call.
//
// Holds only its style and context; `stringFrom` is safe from any thread.
class RelativeDateFormatter final : public DateFormatter {
 public:
  explicit RelativeDateFormatter(bool isShort, DateContext context = {});

  bool isShort() const { return isShort_; }
  const DateContext& context() const { return context_; }

  std::string stringFrom(Date date) const override;

 private:
  bool isShort_;
  DateContext context_;
};

}  // namespace nimbrel
