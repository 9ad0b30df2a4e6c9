/*
 * Converts callback modes to and from text; matching is exact, so "Once" or an empty text gives
 * nothing.
 */
#include "API/NimbrelAPITypes.h"

namespace nimbrel {

std::string_view rawValue(CallbackMode mode) {
  return mode == CallbackMode::once ? "once" : "keepAlive";
}

std::optional<CallbackMode> callbackModeFromRawValue(std::string_view text) {
  if (text == "once") return CallbackMode::once;
  if (text == "keepAlive") return CallbackMode::keepAlive;
  return std::nullopt;
}

}  // namespace nimbrel
