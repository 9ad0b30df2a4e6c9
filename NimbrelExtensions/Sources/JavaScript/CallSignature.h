#pragma once

#include <string>
#include <string_view>

#include "Foundation/Value.h"

namespace nimbrel {

// The text that names one extension call in logs and failure messages:
// namespace, ".", method, "(", the dictionary's textual form, ")", for
// example `N.M(["count": 3])` or `N.M([:])`.
std::string callSignature(std::string_view nameSpace, std::string_view method,
                          const Dictionary& arguments);

}  // namespace nimbrel
