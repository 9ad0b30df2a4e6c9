#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// The list an extension shows and the rows in it, as they travel in "ui"
// messages and as `nimbrel run --json` prints them. Every key beyond an
// item's "id", "title" and "subtitle" and a list's "items" is optional: an
// absent key decodes as empty and an empty value encodes as nothing, so a
// list of plain rows reads and writes exactly as it always did. A key that is
// present with a value of another kind fails decoding.

// A short text shown at the right of a row: plain text, a date (ISO 8601
// text, shown as its date part) or a tag (shown in brackets). On the wire a
// plain string is a text accessory; otherwise an object with exactly one of
// "text", "date" or "tag".
struct ItemAccessory {
  enum class Kind { text, date, tag };
  Kind kind = Kind::text;
  std::string text;

  // The text as a row shows it: "2024-05-01" for a date, "[work]" for a tag.
  std::string shownText() const;

  static Result<ItemAccessory> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;
  bool operator==(const ItemAccessory&) const = default;
};

// One thing a user can do with an item. The first action of an item is its
// default (Enter); the rest are in the action menu and behind their
// shortcuts. An action with `copy`, `paste` or `open` is done by the host
// itself and never reaches the extension: `copy` puts the text on the
// clipboard, `paste` copies the text and pastes it into the window that had
// the focus before, `open` opens a URL (http, https, mailto) or a file of the
// package.
struct ItemAction {
  std::string id;
  std::string title;
  // "ctrl+o", "alt+2": one or more of ctrl, alt and shift, then one letter or
  // digit, joined by "+" (see `ActionShortcut`). Shown as it is written.
  std::optional<std::string> shortcut;
  std::optional<std::string> copy;
  std::optional<std::string> paste;
  std::optional<std::string> open;

  // Whether the host does this action without asking the extension.
  bool isBuiltIn() const { return copy || paste || open; }

  static Result<ItemAction> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;
  bool operator==(const ItemAction&) const = default;
};

// A parsed action shortcut; nothing for a text that is not one.
struct ActionShortcut {
  bool control = false;
  bool alt = false;
  bool shift = false;
  char key = 0;  // 'a'..'z' or '0'..'9'

  static std::optional<ActionShortcut> parse(std::string_view text);
  bool operator==(const ActionShortcut&) const = default;
};

// One row of a list. "id", "title" and "subtitle" are required strings; the
// rest are optional:
//   icon         a freedesktop icon name, a file of the package, or an emoji
//   accessories  short texts, dates or tags at the right
//   keywords     searched by the host's filter, never shown
//   section      the title of the group the item is shown under
//   data         any value, handed back with the item's actions
//   detail       Markdown shown in the detail pane while the item is selected
//   actions      what can be done with the item, the first being the default
struct ListItem {
  std::string id;
  std::string title;
  std::string subtitle;
  std::optional<std::string> icon;
  std::vector<ItemAccessory> accessories;
  std::vector<std::string> keywords;
  std::optional<std::string> section;
  std::optional<Value> data;
  std::optional<std::string> detail;
  std::vector<ItemAction> actions;

  ListItem() = default;
  ListItem(std::string itemID, std::string itemTitle, std::string itemSubtitle)
      : id(std::move(itemID)), title(std::move(itemTitle)), subtitle(std::move(itemSubtitle)) {}

  // The action with `actionID`, or null.
  const ItemAction* action(std::string_view actionID) const;

  static Result<ListItem> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;
  bool operator==(const ListItem&) const = default;
};

// Who narrows a list to the filter text: the extension (its filter handler
// gets each text) or the host (fuzzy over title, subtitle and keywords, with
// no message to the extension). On the wire "extension" or "host".
enum class ListFiltering { extension, host };

// A list as JSON: {"items": [ListItem...]} and the list's own state:
//   isLoading   the extension is still working (a spinner shows)
//   emptyText   shown when no item is left
//   placeholder shown in the empty filter line
//   selectedId  the item selected when the list shows
//   filtering   ListFiltering
//   error       a failure to show above the items (a throwing filter handler)
struct List {
  std::vector<ListItem> items;
  std::optional<bool> isLoading;
  std::optional<std::string> emptyText;
  std::optional<std::string> placeholder;
  std::optional<std::string> selectedId;
  std::optional<ListFiltering> filtering;
  std::optional<std::string> error;

  List() = default;
  explicit List(std::vector<ListItem> listItems) : items(std::move(listItems)) {}

  bool filtersOnHost() const { return filtering == ListFiltering::host; }
  bool loading() const { return isLoading.value_or(false); }

  static Result<List> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;
  bool operator==(const List&) const = default;
};

// The list of a "ui" message's arguments: the state keys as `List` reads
// them, and every well-formed element of "items" (elements lacking a string
// "id", "title" or "subtitle", or with an optional key of the wrong kind, are
// skipped). Fails when "items" is missing or is not an array of dictionaries,
// or when a state key has the wrong kind.
Result<List> listFromArguments(const Dictionary& arguments);

}  // namespace nimbrel
