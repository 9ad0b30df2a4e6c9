/*
 * Writes a version as dotted decimal text, zeros included: 14, 0, 0 gives "14.0.0".
 */
#include "Device/OperatingSystemVersion+Additions.h"

namespace nimbrel {

std::string string(const ProcessInfo::OperatingSystemVersion& version) {
  return std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion) + "." +
         std::to_string(version.patchVersion);
}

}  // namespace nimbrel
