#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dates/DateContext.h"
#include "Foundation/Date.h"

namespace nimbrel {

// A time bucket for grouping list items: one calendar day, the next week as
// a whole, or a calendar month. A plain value, equal when of the same kind
// and (for days and months) the same date; hashable.
//
// Titles and subtitles are computed in the context's calendar (by default
// the user's). Their weekday and month names come from shared formatters,
// one per pattern, made on first use with the user's locale and time zone
// (a context with another zone or locale gets formatters of its own). Safe
// from any thread.
class DateGranularity {
 public:
  enum class Kind { day, week, month };

  // The day starting at `startOfDay`.
  static DateGranularity day(Date startOfDay) { return DateGranularity(Kind::day, startOfDay); }
  static DateGranularity week() { return DateGranularity(Kind::week, Date{}); }
  // The month that `date` lies in.
  static DateGranularity month(Date date) { return DateGranularity(Kind::month, date); }

  Kind kind() const { return kind_; }
  // The day's or month's date; absent for the week.
  std::optional<Date> date() const {
    return kind_ == Kind::week ? std::nullopt : std::optional<Date>(date_);
  }

  // Today and the six days after it, each as the start of its day; a day
  // whose start the calendar cannot form is left out.
  static std::vector<DateGranularity> upcomingSevenDays(const DateContext& context = {});

  // A key that sorts days first, then the week, then months: "0.day.<t>",
  // "1.week", "2.month.<t>", where <t> is the date's seconds since 1970 as
  // the shortest decimal that reads back the same, always with a fraction
  // ("1704164645.0").
  std::string sortedID() const;
  // "Today", "Tomorrow" or the weekday name for a day; "Next Week"; the
  // month name for a month, as "Rest of <month>" for the current month.
  std::string title(const DateContext& context = {}) const;
  // A day's "MMM d" text ("Jan 2"); absent for the week and months.
  std::optional<std::string> subtitle(const DateContext& context = {}) const;

  bool operator==(const DateGranularity& other) const {
    return kind_ == other.kind_ && (kind_ == Kind::week || date_ == other.date_);
  }

 private:
  DateGranularity(Kind kind, Date date) : kind_(kind), date_(date) {}

  Kind kind_;
  Date date_;
};

}  // namespace nimbrel

template <>
struct std::hash<nimbrel::DateGranularity> {
  std::size_t operator()(const nimbrel::DateGranularity& value) const noexcept {
    const std::size_t kind = static_cast<std::size_t>(value.kind());
    const auto date = value.date();
    return date ? kind ^ (std::hash<double>()(date->secondsSince1970) << 2) : kind;
  }
};
