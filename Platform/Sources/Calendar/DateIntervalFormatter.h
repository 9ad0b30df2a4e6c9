#pragma once

#include <memory>
#include <string>

#include "Calendar/DateFormatter.h"
#include "Calendar/Locale.h"
#include "Calendar/TimeZone.h"
#include "Foundation/Date.h"

namespace nimbrel {

// Writes the span between two instants as one localized text, leaving out
// what both ends share ("Jan 2, 2024, 3:04 – 5:06 PM"). Starts with the
// user's locale and time zone and no styles (which write the empty string).
//
// Configure it from one thread; once configured, `stringFrom` may be called
// from any number of threads at once. Movable, not copyable; a moved-from
// formatter may only be assigned to or destroyed.
class DateIntervalFormatter {
 public:
  using Style = DateFormatter::Style;

  DateIntervalFormatter();
  ~DateIntervalFormatter();
  DateIntervalFormatter(DateIntervalFormatter&&) noexcept;
  DateIntervalFormatter& operator=(DateIntervalFormatter&&) noexcept;

  const Locale& locale() const;
  void setLocale(Locale locale);
  const TimeZone& timeZone() const;
  void setTimeZone(TimeZone timeZone);
  Style dateStyle() const;
  void setDateStyle(Style style);
  Style timeStyle() const;
  void setTimeStyle(Style style);

  // The text of the span from `start` to `end`; empty when both styles are
  // none or the engine cannot format it.
  std::string stringFrom(Date start, Date end) const;

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace nimbrel
