#pragma once

namespace nimbrel {

// The negation, for call chains that read better with a name than with "!".
constexpr bool toggled(bool value) { return !value; }

}  // namespace nimbrel
