/*
 * Joins a fixed time zone and fraction option to the ISO 8601 text routines, applying the same
 * fraction rule to writing and reading.
 */
#include "Calendar/ISO8601DateFormatter.h"

#include "Foundation/ISO8601.h"

namespace nimbrel {
namespace {

ISO8601Fraction fractionOf(ISO8601DateFormatter::Options options) {
  return options == ISO8601DateFormatter::Options::internetDateTimeWithFractionalSeconds
             ? ISO8601Fraction::milliseconds
             : ISO8601Fraction::none;
}

}  // namespace

ISO8601DateFormatter::ISO8601DateFormatter(Options options, TimeZone timeZone)
    : options_(options), timeZone_(std::move(timeZone)) {}

// The offset is looked up for this very date, so a zone with daylight saving time writes different
// offsets through the year.
std::string ISO8601DateFormatter::stringFrom(Date date) const {
  return iso8601String(date, timeZone_.secondsFromGMT(date), fractionOf(options_));
}

std::optional<Date> ISO8601DateFormatter::dateFrom(std::string_view text) const {
  return parseISO8601(text, fractionOf(options_));
}

}  // namespace nimbrel
