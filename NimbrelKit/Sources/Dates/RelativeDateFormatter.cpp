/*
 * Writes the distance between a date and now as text, trying the nearest span first and falling
 * back to ever coarser date patterns. The order of the tests matters, since each relies on the
 * earlier ones having failed. The clock is read once, so they all judge the same instant.
 */
#include "Dates/RelativeDateFormatter.h"

#include <cmath>

namespace nimbrel {
namespace {

std::string count(double value) { return std::to_string(static_cast<long long>(value)); }

}  // namespace

RelativeDateFormatter::RelativeDateFormatter(bool isShort, DateContext context)
    : isShort_(isShort), context_(std::move(context)) {}

std::string RelativeDateFormatter::stringFrom(Date date) const {
  const Calendar& calendar = context_.calendar;
  const Date now = context_.now();
  const double interval = date.timeIntervalSince(now);
  const double magnitude = std::fabs(interval);

  // Tested before the day, so 23:59:50 seen at 00:00:20 reads "30 seconds ago" and not as
  // yesterday.
  if (magnitude < 60) {
    if (isShort_) return "now";
    const double seconds = std::floor(magnitude);
    return seconds == 0 ? "Just now" : count(seconds) + " seconds ago";
  }
  if (calendar.isDateInSameDay(date, now)) {
    if (magnitude >= 3600) {
      // 5400 seconds ago is -1.5 hours, floored to -2 and written as 2; 5400 seconds ahead is
      // floored to 1.
      const double hours = std::fabs(std::floor(interval / 3600));
      return count(hours) + (isShort_ ? "h" : " hours ago");
    }
    const double minutes = std::fabs(std::floor(interval / 60));
    return count(minutes) + (isShort_ ? "m" : " minutes ago");
  }
  // The calendar day decides, not 24 hours: 23:00 seen at 01:00 already reads "1d".
  if (calendar.isDateInYesterday(date, now)) return isShort_ ? "1d" : "1 day ago";

  DateFormatter formatter;
  formatter.setLocale(calendar.locale());
  formatter.setTimeZone(calendar.timeZone());
  // The week is tested before the year because a week can span New Year.
  if (calendar.isDate(date, now, CalendarComponent::weekOfYear)) {
    formatter.setDateFormat("EEE d");
  } else if (calendar.isDate(date, now, CalendarComponent::year)) {
    formatter.setDateFormat("MMM d");
  } else {
    formatter.setDateFormat("yyyy");
  }
  return formatter.stringFrom(date);
}

}  // namespace nimbrel
