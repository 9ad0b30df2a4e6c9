#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Calendar/Locale.h"

namespace nimbrel {

// Writes numbers as localized text. Starts with the user's locale and the
// style `none` (whole numbers, no grouping).
//
// Configure it from one thread; once configured, `stringFrom` may be called
// from any number of threads at once. Movable, not copyable; a moved-from
// formatter may only be assigned to or destroyed.
class NumberFormatter {
 public:
  enum class Style {
    none,      // "1235" for 1234.5 (rounded half to even, no grouping)
    decimal,   // "1,234.5" (grouping, up to three fraction digits)
    ordinal,   // "22nd" (the value rounded half to even first)
    spellOut,  // "one hundred twenty-three", "one point five"
  };

  NumberFormatter();
  ~NumberFormatter();
  NumberFormatter(NumberFormatter&&) noexcept;
  NumberFormatter& operator=(NumberFormatter&&) noexcept;

  const Locale& locale() const;
  void setLocale(Locale locale);
  Style numberStyle() const;
  void setNumberStyle(Style style);

  // The text of `value`; empty when the engine cannot format it.
  std::string stringFrom(double value) const;
  std::string stringFrom(std::int64_t value) const;

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace nimbrel
