#pragma once

#include <cstdint>
#include <string>

namespace nimbrel {

// The JSON text of a finite double: the shortest digits that read back as the
// same double, with ".0" appended to integral values so the text still reads
// as a double ("3.0", "0.1", "1e+20", "-0.0"). Non-finite values print as
// "nan", "inf" and "-inf", which is not JSON; writers reject them first.
std::string jsonNumberText(double value);

// Appends `jsonNumberText(value)` to `out` without a temporary string.
void appendJSONNumber(std::string& out, double value);
void appendJSONNumber(std::string& out, std::int64_t value);

}  // namespace nimbrel
