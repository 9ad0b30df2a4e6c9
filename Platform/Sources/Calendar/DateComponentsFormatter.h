#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Calendar/Locale.h"

namespace nimbrel {

// The units a duration is written in; combine with `|`.
enum class DurationUnits : unsigned { none = 0, day = 1, hour = 2, minute = 4, second = 8 };
constexpr DurationUnits operator|(DurationUnits a, DurationUnits b) {
  return static_cast<DurationUnits>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(DurationUnits set, DurationUnits unit) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(unit)) != 0;
}

// Which zero-valued units are left out; combine with `|`.
enum class ZeroFormattingBehavior : unsigned {
  none = 0,
  // Positional: leading zero units dropped, at least two fields kept; other
  // styles: every zero unit dropped.
  standard = 1,
  dropLeading = 2,
  dropMiddle = 4,
  dropTrailing = 8,
  dropAll = 2 | 4 | 8,
  // Every allowed unit shown, zeros included; positional fields two digits.
  pad = 1u << 16,
};
constexpr ZeroFormattingBehavior operator|(ZeroFormattingBehavior a, ZeroFormattingBehavior b) {
  return static_cast<ZeroFormattingBehavior>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool contains(ZeroFormattingBehavior set, ZeroFormattingBehavior flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// Writes a duration in seconds as localized units ("1 hour, 5 minutes",
// "1h 5m 3s", "1:05:03"). Starts with the user's locale, days to seconds
// allowed, the positional style and the standard zero formatting.
//
// The duration is split from the largest allowed unit down; the smallest unit
// shown takes the rest, rounded to the nearest whole (halves away from zero).
//
// Configure it from one thread; once configured, `stringFrom` may be called
// from any number of threads at once. Movable, not copyable; a moved-from
// formatter may only be assigned to or destroyed.
class DateComponentsFormatter {
 public:
  enum class UnitsStyle {
    positional,   // "1:05:03"
    abbreviated,  // "1h 5m 3s"
    shortStyle,   // "1 hr, 5 min, 3 sec"
    full,         // "1 hour, 5 minutes, 3 seconds"
    spellOut,     // "one hour, five minutes, three seconds"
  };

  DateComponentsFormatter();
  ~DateComponentsFormatter();
  DateComponentsFormatter(DateComponentsFormatter&&) noexcept;
  DateComponentsFormatter& operator=(DateComponentsFormatter&&) noexcept;

  const Locale& locale() const;
  void setLocale(Locale locale);
  // `none` means days to seconds.
  DurationUnits allowedUnits() const;
  void setAllowedUnits(DurationUnits units);
  UnitsStyle unitsStyle() const;
  void setUnitsStyle(UnitsStyle style);
  ZeroFormattingBehavior zeroFormattingBehavior() const;
  void setZeroFormattingBehavior(ZeroFormattingBehavior behavior);
  // When the largest non-zero unit counts exactly one, it is folded into the
  // next smaller unit ("65 minutes" instead of "1 hour, 5 minutes").
  bool collapsesLargestUnit() const;
  void setCollapsesLargestUnit(bool collapses);
  // At most this many units are shown (0: no limit); the last one shown
  // takes the rounded rest.
  int maximumUnitCount() const;
  void setMaximumUnitCount(int count);
  // Appends " remaining" ("5 minutes remaining"). The phrase is English in
  // every locale: the locale data has no such phrase.
  bool includesTimeRemainingPhrase() const;
  void setIncludesTimeRemainingPhrase(bool includes);

  // The text of `seconds`; nothing for a NaN, infinite or larger than 1e15
  // seconds duration, or when the engine cannot format it.
  std::optional<std::string> stringFrom(double seconds) const;

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace nimbrel
