#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbrel {

// Reads a whole text as a base-10 signed 64-bit integer: an optional "+" or
// "-", then one or more ASCII digits, nothing else (no white space). Nothing
// when the text has another form or the value does not fit.
std::optional<std::int64_t> parseInt64(std::string_view text);

// Reads a whole text as a double: an optional sign, then a decimal number
// with optional fraction and exponent, or "inf", "infinity", "nan" in any
// case. Nothing for other text, including surrounding white space. Values
// beyond the double range read as infinity, tiny ones as zero.
std::optional<double> parseDouble(std::string_view text);

}  // namespace nimbrel
