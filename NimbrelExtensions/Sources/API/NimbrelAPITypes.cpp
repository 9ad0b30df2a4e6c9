/*
 * Converts callback modes to and from their text, and list rows and lists to and from keyed
 * fields; both directions must use the same keys and spellings, or a value written here could not
 * be read back.
 */
#include "API/NimbrelAPITypes.h"

namespace nimbrel {

std::string_view rawValue(CallbackMode mode) {
  // Anything but `once` is spelled "keepAlive", so a further mode would need its own case here.
  return mode == CallbackMode::once ? "once" : "keepAlive";
}

std::optional<CallbackMode> callbackModeFromRawValue(std::string_view text) {
  if (text == "once") return CallbackMode::once;
  if (text == "keepAlive") return CallbackMode::keepAlive;
  return std::nullopt;
}

Result<ListItem> ListItem::decode(const Decoder& decoder) {
  ListItem item;
  return decoder.fields()
      .read("id", item.id)
      .read("title", item.title)
      .read("subtitle", item.subtitle)
      .result(std::move(item));
}

Result<void> ListItem::encode(Encoder& encoder) const {
  return encoder.fields()
      .write("id", id)
      .write("title", title)
      .write("subtitle", subtitle)
      .result();
}

Result<List> List::decode(const Decoder& decoder) {
  List list;
  return decoder.fields().read("items", list.items).result(std::move(list));
}

Result<void> List::encode(Encoder& encoder) const {
  return encoder.fields().write("items", items).result();
}

}  // namespace nimbrel
