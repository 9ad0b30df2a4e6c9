#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Calendar/TimeZone.h"
#include "Foundation/Date.h"

namespace nimbrel {

// Reads and writes the internet date-time profile of ISO 8601 (RFC 3339):
// "2024-01-02T03:04:05Z", or with fractional seconds
// "2024-01-02T03:04:05.678Z"; an offset is written "+02:00" and "Z" for zero.
//
// Immutable after construction and safe to share between threads.
class ISO8601DateFormatter {
 public:
  enum class Options {
    internetDateTime,                       // no fraction, read or written
    internetDateTimeWithFractionalSeconds,  // milliseconds written; a fraction required
  };

  // Writes in `timeZone` (GMT by default); reading honours the text's offset.
  explicit ISO8601DateFormatter(Options options = Options::internetDateTime,
                                TimeZone timeZone = TimeZone::gmt());

  Options options() const { return options_; }
  const TimeZone& timeZone() const { return timeZone_; }

  // The text of `date`, rounded to the millisecond with fractional seconds
  // and rounded down to the second without.
  std::string stringFrom(Date date) const;
  // The instant of `text`; nothing unless the whole text has the profile's
  // form (four-digit year, valid calendar date, hours 00-23, "T" and "Z" in
  // capitals) and a fraction exactly when the options ask for one. Fractions
  // beyond nine digits are cut.
  std::optional<Date> dateFrom(std::string_view text) const;

 private:
  Options options_;
  TimeZone timeZone_;
};

}  // namespace nimbrel
