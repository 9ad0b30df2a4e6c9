#pragma once

#include <string>

namespace nimbrel {

// What the native side hands an extension when it starts it; JavaScript
// receives it as a plain object {nimbrelVersion}.
struct JavaScriptEnvironment {
  // The version of the native extension API ("2.0.0" in the service).
  std::string nimbrelVersion;

  bool operator==(const JavaScriptEnvironment&) const = default;
};

}  // namespace nimbrel
