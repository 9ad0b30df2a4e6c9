/*
 * Gives the text name of a quality-of-service level as a view of a string literal, valid for the
 * whole process.
 */
#include "Dispatch/DispatchQoS.h"

namespace nimbrel {

std::string_view dispatchQoSName(DispatchQoS qos) {
  switch (qos) {
    case DispatchQoS::userInteractive:
      return "userInteractive";
    case DispatchQoS::userInitiated:
      return "userInitiated";
    case DispatchQoS::defaultQoS:
      return "default";
    case DispatchQoS::utility:
      return "utility";
    case DispatchQoS::background:
      return "background";
    case DispatchQoS::unspecified:
      // Leaves the switch to share the final return with values outside the enumeration.
      break;
  }
  return "unspecified";
}

}  // namespace nimbrel
