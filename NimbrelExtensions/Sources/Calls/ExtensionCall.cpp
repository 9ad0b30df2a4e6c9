#include "Calls/ExtensionCall.h"

#include <string_view>
#include <utility>

#include "Errors/ErrorChainID.h"
#include "Foundation/UTF8.h"

namespace nimbrel {

std::string ExtensionCall::newCallbackId() { return ErrorChainID::random().uuidString(); }

namespace {

bool isSecretKey(std::string_view key) {
  static constexpr std::string_view secrets[] = {"authorization", "proxy-authorization", "cookie",
                                                 "password"};
  for (std::string_view secret : secrets) {
    if (key.size() != secret.size()) continue;
    bool same = true;
    for (std::size_t at = 0; at < key.size() && same; ++at) {
      const char c =
          key[at] >= 'A' && key[at] <= 'Z' ? static_cast<char>(key[at] - 'A' + 'a') : key[at];
      same = c == secret[at];
    }
    if (same) return true;
  }
  return false;
}

bool holdsSecret(const Value& value);

bool holdsSecret(const Dictionary& dictionary) {
  for (const auto& [key, element] : dictionary) {
    if (isSecretKey(key) || holdsSecret(element)) return true;
  }
  return false;
}

bool holdsSecret(const Value& value) {
  if (const Dictionary* dictionary = value.dictionaryValue()) {
    return holdsSecret(*dictionary);
  } else if (const Value::Array* array = value.arrayValue()) {
    for (const Value& element : *array) {
      if (holdsSecret(element)) return true;
    }
  }
  return false;
}

Value withoutSecrets(const Value& value) {
  if (const Dictionary* dictionary = value.dictionaryValue()) {
    Dictionary copy;
    for (const auto& [key, element] : *dictionary) {
      copy.appendUnchecked(key, isSecretKey(key) ? Value("<redacted>") : withoutSecrets(element));
    }
    return Value(std::move(copy));
  }
  if (const Value::Array* array = value.arrayValue()) {
    Value::Array copy;
    for (const Value& element : *array) copy.push_back(withoutSecrets(element));
    return Value(std::move(copy));
  }
  return value;
}

}  // namespace

std::string ExtensionCall::signature() const {
  std::string text;
  text.append(nameSpace).append(".").append(method).append("(");
  if (arguments.contains("body") || holdsSecret(arguments)) {
    Value shown = withoutSecrets(Value(arguments));
    if (Value* body = shown.dictionaryValue()->find("body")) *body = Value("<redacted>");
    text.append(shown.dictionaryValue()->description()).append(")");
  } else {
    text.append(arguments.description()).append(")");
  }
  return text;
}

std::string ExtensionCall::signature(std::size_t limit) const {
  std::string text = signature();
  if (text.size() <= limit) return text;
  text.resize(utf8CutLength(text, limit));
  text.append("…");
  return text;
}

}  // namespace nimbrel
