/*
 * Packs the service's greeting into a call and unpacks it, and does the same for the host app's
 * answer. The two readers treat gaps differently: `decode` fills in defaults and returns a
 * greeting regardless, while `answeredVersion` reports a missing version as nothing.
 */
#include "Calls/ServiceGreeting.h"

#include <utility>

#include "Calls/ExtensionEvent.h"

namespace nimbrel {

ExtensionCall ServiceGreeting::call() const {
  ExtensionCall call;
  call.nameSpace = std::string(ExtensionEvent::kNamespace);
  call.method = std::string(kMethod);
  // These keys are repeated as literals in `decode`; a key changed on one side only would silently
  // read as empty or 0.
  call.arguments = Dictionary{{"version", version},
                              {"processIdentifier", processIdentifier},
                              {"restartCommand", restartCommand}};
  call.callbackId = ExtensionCall::newCallbackId();
  return call;
}

ServiceGreeting ServiceGreeting::decode(const Dictionary& arguments) {
  const auto text = [&](const char* key) {
    const Value* value = arguments.find(key);
    return value != nullptr && value->stringValue() != nullptr ? *value->stringValue()
                                                               : std::string();
  };
  ServiceGreeting greeting;
  greeting.version = text("version");
  greeting.restartCommand = text("restartCommand");
  if (const Value* pid = arguments.find("processIdentifier")) {
    greeting.processIdentifier = pid->integerValue().value_or(0);
  }
  return greeting;
}

Value ServiceGreeting::answer(std::string hostVersion) {
  return Value(Dictionary{{"version", std::move(hostVersion)}});
}

std::optional<std::string> ServiceGreeting::answeredVersion(const Value& answer) {
  const Dictionary* dictionary = answer.dictionaryValue();
  if (dictionary == nullptr) return std::nullopt;
  const Value* version = dictionary->find("version");
  // Only a missing or non-string version counts as no answer; {"version": ""} yields an empty
  // string, not nothing.
  if (version == nullptr || version->stringValue() == nullptr) return std::nullopt;
  return *version->stringValue();
}

}  // namespace nimbrel
