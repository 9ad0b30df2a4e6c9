#pragma once

#include <string>

#include "Bundle/ProcessInfo.h"

namespace nimbrel {

// The major, minor and patch numbers in decimal joined by "." ("6.1.0").
std::string string(const ProcessInfo::OperatingSystemVersion& version);

}  // namespace nimbrel
