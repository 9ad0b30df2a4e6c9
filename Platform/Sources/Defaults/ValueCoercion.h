#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

namespace nimbrel {

// The coercing reads of the defaults store, as the platform's store answers
// them; see `UserDefaults::integer` and its siblings for the rules. Pure
// functions of the stored value (nothing when the key is missing).

std::int64_t coerceToInteger(const std::optional<Value>& value);
double coerceToDouble(const std::optional<Value>& value);
bool coerceToBoolean(const std::optional<Value>& value);
std::optional<std::string> coerceToString(const std::optional<Value>& value);

// A string's leading decimal integer after blanks and a sign, saturating on
// overflow; 0 when it does not start with one.
std::int64_t leadingInteger(std::string_view text);
// A string's leading decimal number after blanks; 0 when there is none,
// infinity or 0 when out of range.
double leadingDouble(std::string_view text);

// The shortest text that reads back as `value`, without a trailing ".0"
// ("2", "1.5", "1e+20", "nan", "inf").
std::string numberText(double value);

}  // namespace nimbrel
