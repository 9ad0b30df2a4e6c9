#pragma once

#include <string>

namespace nimbrel {

// A float for display: "%.0f" when it has no fractional part ("3"), else the
// shortest decimal text that reads back as the same float ("2.5", "0.1").
// NaN gives "nan" and infinities "inf" / "-inf".
std::string pretty(float value);

}  // namespace nimbrel
