#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Date.h"

namespace nimbrel {

// "yyyy-MM-ddTHH:mm:ssZ" in UTC, whole seconds (the fraction is dropped,
// rounding towards the past), as the iso8601 date strategy writes it.
std::string iso8601Text(Date date);

// Reads "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a "+hh:mm" / "-hh:mm"
// offset; no fractional seconds. Nothing for any other text or an impossible
// date or time (month 13, February 30, hour 24).
std::optional<Date> parseISO8601(std::string_view text);

}  // namespace nimbrel
