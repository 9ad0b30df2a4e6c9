/*
 * Converts lists, items, accessories and actions to and from keyed values, and parses shortcut
 * texts. Each type's decode and encode name the same keys, so a key changed on one side must
 * change on the other. `List::decode` takes the items together with the rest of the list, while
 * `listFromArguments` decodes the list's state first and then adds the items one at a time, so
 * that one bad item need not cost the others.
 */
#include "API/ListModel.h"

#include <array>
#include <utility>

namespace nimbrel {
namespace {

// Both directions read this table. A kind without a row could not be decoded and would be encoded
// under "text".
constexpr std::array<std::pair<ItemAccessory::Kind, std::string_view>, 3> kAccessoryKeys{{
    {ItemAccessory::Kind::text, "text"},
    {ItemAccessory::Kind::date, "date"},
    {ItemAccessory::Kind::tag, "tag"},
}};

std::string_view accessoryKey(ItemAccessory::Kind kind) {
  for (const auto& [candidate, key] : kAccessoryKeys) {
    if (candidate == kind) return key;
  }
  return "text";
}

Result<ListFiltering> decodeFiltering(const Decoder& decoder) {
  auto text = decoder.decode<std::string>();
  if (!text) return text.error();
  if (*text == "host") return ListFiltering::host;
  if (*text == "extension") return ListFiltering::extension;
  return decoder.dataCorruptedError("Unknown filtering \"" + *text +
                                    "\": expected \"host\" or \"extension\"");
}

}  // namespace

// This and the encoding counterpart connect the enum to the generic field readers and writers.
// They must stay above `List::decode` and `List::encode`, since a specialisation has to be
// declared before its first use.
template <>
struct DecodingTraits<ListFiltering> {
  static Result<ListFiltering> decode(const Decoder& decoder) { return decodeFiltering(decoder); }
};

template <>
struct EncodingTraits<ListFiltering> {
  static Result<void> encode(ListFiltering filtering, Encoder& encoder) {
    return encoder.encode(
        std::string_view(filtering == ListFiltering::host ? "host" : "extension"));
  }
};

std::string ItemAccessory::shownText() const {
  switch (kind) {
    // The size test comes first so that index 10 exists. A bare "2024-05-01" has just 10
    // characters and is returned whole. Only the separators are checked, not the digits.
    case Kind::date:
      // "2024-05-01T10:00:00Z" shows its calendar date; other texts as they are.
      if (text.size() > 10 && text[4] == '-' && text[7] == '-' && text[10] == 'T') {
        return text.substr(0, 10);
      }
      return text;
    case Kind::tag:
      return "[" + text + "]";
    case Kind::text:
      break;
  }
  return text;
}

Result<ItemAccessory> ItemAccessory::decode(const Decoder& decoder) {
  // A plain string is short for a text accessory: "3 new" decodes like {"text": "3 new"}. Encoding
  // writes the keyed form, so the short form does not survive a round trip.
  if (decoder.value().stringValue() != nullptr) {
    return ItemAccessory{Kind::text, *decoder.value().stringValue()};
  }
  if (decoder.value().dictionaryValue() == nullptr) {
    return decoder.wrongKindError("String or Dictionary<String, Any>");
  }
  std::optional<ItemAccessory> found;
  // The loop goes on after a hit in order to notice a second key: {"text": "a", "tag": "b"} fails
  // instead of silently picking one. Keys outside the table are ignored.
  for (const auto& [kind, key] : kAccessoryKeys) {
    if (!decoder.contains(key)) continue;
    if (found) {
      return decoder.dataCorruptedError("An accessory has exactly one of text, date and tag");
    }
    auto text = decoder.decode<std::string>(key);
    if (!text) return text.error();
    found = ItemAccessory{kind, std::move(*text)};
  }
  if (!found) return decoder.dataCorruptedError("An accessory needs text, date or tag");
  return std::move(*found);
}

Result<void> ItemAccessory::encode(Encoder& encoder) const {
  return encoder.encode(accessoryKey(kind), text);
}

Result<ItemAction> ItemAction::decode(const Decoder& decoder) {
  ItemAction action;
  // The reads fill `action` through references and finish before `result` moves it out, so
  // `result` has to stay last in the chain.
  return decoder.fields()
      .read("id", action.id)
      .read("title", action.title)
      .read("shortcut", action.shortcut)
      .read("copy", action.copy)
      .read("paste", action.paste)
      .read("open", action.open)
      .result(std::move(action));
}

Result<void> ItemAction::encode(Encoder& encoder) const {
  return encoder.fields()
      .write("id", id)
      .write("title", title)
      .write("shortcut", shortcut)
      .write("copy", copy)
      .write("paste", paste)
      .write("open", open)
      .result();
}

// Takes modifiers off the front up to each plus, in any order, and treats the rest as the key:
// "ctrl+shift+k" sets control, then shift, and leaves "k".
std::optional<ActionShortcut> ActionShortcut::parse(std::string_view text) {
  ActionShortcut shortcut;
  for (;;) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view modifier = text.substr(0, plus);
    bool* flag = modifier == "ctrl"    ? &shortcut.control
                 : modifier == "alt"   ? &shortcut.alt
                 : modifier == "shift" ? &shortcut.shift
                                       : nullptr;
    // Refuses unknown names, the empty name in "+k" and a repeated modifier such as "ctrl+ctrl+k".
    // Names are case sensitive, so "Ctrl" is unknown.
    if (flag == nullptr || *flag) return std::nullopt;
    *flag = true;
    text.remove_prefix(plus + 1);
  }
  // "ctrl+" leaves nothing and "ctrl+f1" leaves two characters, so both are refused. A capital key
  // fails the next test: shift has to be spelled out.
  if (text.size() != 1) return std::nullopt;
  const char key = text.front();
  const bool letter = key >= 'a' && key <= 'z';
  const bool digit = key >= '0' && key <= '9';
  if (!letter && !digit) return std::nullopt;
  // A bare or shifted key is typing, not a shortcut.
  if (!shortcut.control && !shortcut.alt) return std::nullopt;
  shortcut.key = key;
  return shortcut;
}

// With duplicate ids the first action wins. The pointer leads into `actions`, so it holds only
// while the item lives and that vector is unchanged.
const ItemAction* ListItem::action(std::string_view actionID) const {
  for (const ItemAction& candidate : actions) {
    if (candidate.id == actionID) return &candidate;
  }
  return nullptr;
}

Result<ListItem> ListItem::decode(const Decoder& decoder) {
  ListItem item;
  // The three list fields may be missing and then stay empty, which matches `encode` leaving empty
  // ones out.
  return decoder.fields()
      .read("id", item.id)
      .read("title", item.title)
      .read("subtitle", item.subtitle)
      .read("icon", item.icon)
      .readIfPresent("accessories", item.accessories)
      .readIfPresent("keywords", item.keywords)
      .read("section", item.section)
      .read("data", item.data)
      .read("detail", item.detail)
      .readIfPresent("actions", item.actions)
      .result(std::move(item));
}

Result<void> ListItem::encode(Encoder& encoder) const {
  // The writer is a named variable so that the conditional writes can stand between the others. An
  // empty list and a missing one look the same to the receiver.
  FieldWriter writer = encoder.fields();
  writer.write("id", id).write("title", title).write("subtitle", subtitle).write("icon", icon);
  if (!accessories.empty()) writer.write("accessories", accessories);
  if (!keywords.empty()) writer.write("keywords", keywords);
  writer.write("section", section).write("data", data).write("detail", detail);
  if (!actions.empty()) writer.write("actions", actions);
  return writer.result();
}

Result<List> List::decode(const Decoder& decoder) {
  List list;
  return decoder.fields()
      .read("items", list.items)
      .read("isLoading", list.isLoading)
      .read("emptyText", list.emptyText)
      .read("placeholder", list.placeholder)
      .read("selectedId", list.selectedId)
      .read("filtering", list.filtering)
      .read("error", list.error)
      .result(std::move(list));
}

Result<void> List::encode(Encoder& encoder) const {
  return encoder.fields()
      .write("items", items)
      .write("isLoading", isLoading)
      .write("emptyText", emptyText)
      .write("placeholder", placeholder)
      .write("selectedId", selectedId)
      .write("filtering", filtering)
      .write("error", error)
      .result();
}

Result<List> listFromArguments(const Dictionary& arguments) {
  // The state keys decode from the arguments with the items left out, so a
  // malformed item skips that item instead of failing the whole list.
  Dictionary state;
  for (const auto& [key, value] : arguments) {
    if (key != "items") state.set(key, value);
  }
  // `List::decode` reads "items" like any other key, so the state gets an empty array, which also
  // leaves `list->items` ready to be filled below.
  state.set("items", Value(Value::Array{}));
  const Value stateValue(std::move(state));
  const Decoder stateDecoder(stateValue);
  auto list = List::decode(stateDecoder);
  if (!list) return list.error();

  // The items come from the original arguments, because the state's own array is empty. Both a
  // missing key and a value that is no array fail the call.
  const Value* items = arguments.find("items");
  if (items == nullptr) return stateDecoder.dataCorruptedError("items", "No items");
  const Value::Array* elements = items->arrayValue();
  if (elements == nullptr) return stateDecoder.dataCorruptedError("items", "items is no array");
  for (const Value& element : *elements) {
    // Bad elements are treated in two ways. One that is no dictionary fails the whole call, so a
    // good item followed by 5 gives an error; a dictionary that does not decode is left out, so a
    // good item followed by a malformed one gives a list of one.
    if (element.dictionaryValue() == nullptr) {
      return stateDecoder.dataCorruptedError("items", "An item is no dictionary");
    }
    auto item = ListItem::decode(Decoder(element));
    // Later items move up when one is skipped, so an index into the list may differ from the index
    // in the arguments.
    if (item) list->items.push_back(std::move(*item));
  }
  return list;
}

}  // namespace nimbrel
