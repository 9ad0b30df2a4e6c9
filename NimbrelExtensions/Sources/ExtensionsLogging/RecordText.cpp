#include "ExtensionsLogging/RecordText.h"

#include <utility>

#include "Calls/ExtensionCall.h"
#include "Foundation/UTF8.h"

namespace nimbrel {

std::string recordText(std::string_view text) {
  if (text.size() <= kRecordTextLimit) return std::string(text);
  const std::size_t end = utf8CutLength(text, kRecordTextLimit);
  const std::string size = std::to_string(text.size());
  constexpr std::string_view kOpen = "… (";
  constexpr std::string_view kClose = " bytes)";
  std::string cut;
  cut.reserve(end + kOpen.size() + size.size() + kClose.size());
  cut.append(text.data(), end);
  cut.append(kOpen);
  cut.append(size);
  cut.append(kClose);
  return cut;
}

bool holdsUserData(std::string_view nameSpace, std::string_view key) {
  if (nameSpace == "clipboard") return true;
  return nameSpace == "preferences" && (key == "value" || key == "values");
}

std::string callRecord(const ExtensionCall& call) {
  bool hides = false;
  for (const auto& [key, value] : call.arguments)
    hides = hides || holdsUserData(call.nameSpace, key);
  if (!hides) return recordText(call.signature());
  ExtensionCall shown{call.nameSpace, call.method, {}, {}, {}};
  for (const auto& [key, value] : call.arguments) {
    if (!holdsUserData(call.nameSpace, key)) {
      shown.arguments.set(key, value);
      continue;
    }
    const std::size_t size =
        value.stringValue() != nullptr ? value.stringValue()->size() : value.description().size();
    std::string placeholder("<");
    placeholder.append(std::to_string(size)).append(" bytes>");
    shown.arguments.set(key, Value(std::move(placeholder)));
  }
  return recordText(shown.signature());
}

}  // namespace nimbrel
