#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "Calendar/Locale.h"
#include "Calendar/TimeZone.h"
#include "Foundation/Date.h"

namespace nimbrel {

class DateFormatter;

// A type derived from DateFormatter, not DateFormatter itself.
template <class T>
concept StrictSubclassOfDateFormatter = std::derived_from<std::remove_cvref_t<T>, DateFormatter> &&
    !std::same_as<std::remove_cvref_t<T>, DateFormatter>;

// Writes instants as localized text, from a Unicode date pattern (UTS #35),
// a template turned into the locale's preferred pattern, or date and time
// styles. Starts with the user's locale and time zone and no format (which
// writes the empty string).
//
// Configure it from one thread; once configured, `stringFrom` may be called
// from any number of threads at once (the engine is built on first use and
// guarded by a lock). Movable, not copyable; a moved-from
// formatter may only be assigned to or destroyed.
class DateFormatter {
 public:
  enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

  DateFormatter();
  virtual ~DateFormatter();
  DateFormatter(DateFormatter&&) noexcept;
  DateFormatter& operator=(DateFormatter&&) noexcept;
  // A subclass moved into a plain DateFormatter would silently lose its
  // `stringFrom`; keep subclasses as their own type.
  template <StrictSubclassOfDateFormatter Derived>
  DateFormatter(Derived&&) = delete;
  template <StrictSubclassOfDateFormatter Derived>
  DateFormatter& operator=(Derived&&) = delete;

  const Locale& locale() const;
  void setLocale(Locale locale);
  const TimeZone& timeZone() const;
  void setTimeZone(TimeZone timeZone);

  // The pattern in use; for styles, the pattern the locale gives them.
  std::string dateFormat() const;
  // Uses `pattern` verbatim from now on (styles are no longer applied).
  void setDateFormat(std::string pattern);
  // Uses the current locale's preferred pattern with the fields of
  // `dateTemplate` ("EEEdMMM" becomes "EEE, MMM d" in en_US). The pattern is
  // fixed now: a later locale change does not redo it.
  void setLocalizedDateFormatFromTemplate(std::string_view dateTemplate);

  Style dateStyle() const;
  Style timeStyle() const;
  // Setting a style switches the formatter to styles (any pattern is dropped).
  void setDateStyle(Style style);
  void setTimeStyle(Style style);

  // With a date style set, days that have a name relative to today
  // ("Today", "Yesterday", "Tomorrow", and where the locale has them the day
  // before yesterday and after tomorrow) are written as that name, the time
  // (if any) joined the way the locale joins dates and times.
  bool doesRelativeDateFormatting() const;
  void setDoesRelativeDateFormatting(bool relative);
  // The clock that decides which day is today for relative names; the
  // system clock by default. Must outlive the formatter.
  void setClock(const Clock& clock);

  // The text of `date`; empty when the engine cannot format it.
  virtual std::string stringFrom(Date date) const;

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace nimbrel
