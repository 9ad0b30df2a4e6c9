#pragma once

#include <string>

#include "Calendar/Locale.h"

namespace nimbrel {

// The locale as a short text for reports: its language code, or "Unknown
// Language" when it has none, then "-", then its region code, or "Unknown
// Region" ("en-US", "fr-Unknown Region").
std::string string(const Locale& locale);

}  // namespace nimbrel
