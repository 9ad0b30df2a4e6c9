#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.h"

namespace nimbrel {

// The internet date-time profile of ISO 8601 (RFC 3339), the one reader and
// writer behind the coding layer's iso8601 date strategy and
// ISO8601DateFormatter: "2024-01-02T03:04:05Z", "2024-01-02T03:04:05.678Z",
// "2024-01-02T05:04:05+02:00". Pure functions, safe from any thread.

enum class ISO8601Fraction {
  none,          // whole seconds; a fraction in the text is refused
  milliseconds,  // three digits written; a fraction of any length required
};

// `date` as seen at `offsetSeconds` east of GMT, written with "Z" for a zero
// offset and "+hh:mm" / "-hh:mm" otherwise (seconds of an offset dropped).
// Rounded to the millisecond with a fraction, down to the second without.
std::string iso8601String(Date date, int offsetSeconds = 0,
                          ISO8601Fraction fraction = ISO8601Fraction::none);

// The instant of `text`: "yyyy-MM-ddTHH:mm:ss", the fraction as `fraction`
// asks, then "Z" or a "+hh:mm" / "-hh:mm" offset. Nothing for any other text
// or an impossible date or time (month 13, February 30, hour 24); "T" and
// "Z" only in capitals. Fraction digits beyond nine are cut.
std::optional<Date> parseISO8601(std::string_view text,
                                 ISO8601Fraction fraction = ISO8601Fraction::none);

}  // namespace nimbrel
