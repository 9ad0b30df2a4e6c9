#pragma once

#include <string_view>

#include "Foundation/Value.h"

namespace nimbrel {

// The bytes as text, without copying. The view of no bytes still points at
// a (static, empty) buffer: the JSON parser copies from the pointer even for
// a length of zero, and an empty `Data` has none. Valid while `bytes` is
// unchanged.
std::string_view textView(const Data& bytes);

}  // namespace nimbrel
