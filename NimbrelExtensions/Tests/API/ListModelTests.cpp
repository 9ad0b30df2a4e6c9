/*
 * Checks how a JSON list becomes a List and back, and which inputs are refused. decodeList and
 * encoded wrap the strict path, where one bad field fails the whole list; listFromArguments takes
 * an already parsed dictionary and drops incomplete items instead. The table tests name each row
 * through SCOPED_TRACE, so a failure says which input broke. Shortcut parsing and the short
 * accessory text are checked directly, without JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "API/ListModel.h"
#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"
#include "JSON/JSONParser.h"

namespace nimbrel {
namespace {

Result<List> decodeList(const std::string& json) { return JSONDecoder().decode<List>(json); }

// A failed encoding comes back as its error text in angle brackets, so the comparison in the test
// fails with the reason in view and no missing text is dereferenced.
std::string encoded(const List& list) {
  auto text = JSONEncoder().encode(list);
  return text ? *text : "<" + text.error().localizedDescription() + ">";
}

// Lists as extensions send them: each decodes, and encodes back to the
// expected text (every field kept, nothing added).
TEST(ListModel, DecodesAndEncodesEveryField) {
  struct Case {
    const char* name;
    std::string json;
    std::string expected;  // empty: the input itself
  };
  // Results are compared as text, so key order counts: a row that expects its own input back must
  // list its keys in the order the encoder writes them. A bare "3 kB" accessory comes out as
  // {"text":"3 kB"}, and a key sent as null is gone from the output.
  const Case cases[] = {
      {"plain rows as before", R"({"items":[{"id":"a","title":"A","subtitle":"s"}]})", ""},
      {"icon, section, detail and data",
       R"({"items":[{"id":"a","title":"A","subtitle":"s","icon":"🍎","section":"Fruit",)"
       R"("data":{"key":"k-1","n":[1,2.5,null]},"detail":"# A\nText"}]})",
       ""},
      {"accessories of each kind, a string being text",
       R"({"items":[{"id":"a","title":"A","subtitle":"","accessories":["3 kB",{"date":"2024-05-01"},{"tag":"work"}]}]})",
       R"({"items":[{"id":"a","title":"A","subtitle":"","accessories":[{"text":"3 kB"},{"date":"2024-05-01"},{"tag":"work"}]}]})"},
      {"keywords and actions",
       R"({"items":[{"id":"a","title":"A","subtitle":"","keywords":["x","y"],"actions":[)"
       R"({"id":"open","title":"Open"},{"id":"copy","title":"Copy","shortcut":"ctrl+c","copy":"A"}]}]})",
       ""},
      {"list state",
       R"({"items":[],"isLoading":true,"emptyText":"Nothing","placeholder":"Search",)"
       R"("selectedId":"b","filtering":"host","error":"boom"})",
       ""},
      {"null optional keys read as absent",
       R"({"items":[{"id":"a","title":"A","subtitle":"s","icon":null,"keywords":null}],"isLoading":null})",
       R"({"items":[{"id":"a","title":"A","subtitle":"s"}]})"},
      {"empty lists and false flags are kept as sent",
       R"({"items":[{"id":"a","title":"A","subtitle":"s","actions":[]}],"isLoading":false})",
       R"({"items":[{"id":"a","title":"A","subtitle":"s"}],"isLoading":false})"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto list = decodeList(testCase.json);
    // The list is dereferenced next, so a failed decode ends the test here and the rows after it
    // do not run.
    ASSERT_TRUE(list.ok()) << list.error().localizedDescription();
    EXPECT_EQ(encoded(*list), testCase.expected.empty() ? testCase.json : testCase.expected);
  }
}

TEST(ListModel, RefusesFieldsOfTheWrongKindNamingThem) {
  struct Case {
    const char* name;
    std::string json;
    // A fragment the error's debug description must contain: usually the field's name, but for an
    // unknown filtering the refused value itself, "client".
    std::string inError;
  };
  const Case cases[] = {
      {"missing subtitle", R"({"items":[{"id":"a","title":"A"}]})", "subtitle"},
      {"icon as a number", R"({"items":[{"id":"a","title":"A","subtitle":"","icon":3}]})", "icon"},
      {"accessory with two kinds",
       R"({"items":[{"id":"a","title":"A","subtitle":"","accessories":[{"text":"x","tag":"y"}]}]})",
       "exactly one"},
      {"accessory with none",
       R"({"items":[{"id":"a","title":"A","subtitle":"","accessories":[{}]}]})",
       "text, date or tag"},
      {"action without title",
       R"({"items":[{"id":"a","title":"A","subtitle":"","actions":[{"id":"x"}]}]})", "title"},
      {"unknown filtering", R"({"items":[],"filtering":"client"})", "client"},
      {"isLoading as text", R"({"items":[],"isLoading":"yes"})", "isLoading"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto list = decodeList(testCase.json);
    ASSERT_FALSE(list.ok());
    EXPECT_NE(list.error().debugDescription().find(testCase.inError), std::string::npos)
        << list.error().debugDescription();
  }
}

// The dispatcher's reading: a malformed item is skipped, the rest shows.
TEST(ListModel, ArgumentsSkipMalformedItemsButNotMalformedState) {
  // Of the four items, b lacks a subtitle and c has a number for its icon. That leaves a and d, so
  // index 1 below is d, the one with section "S".
  auto parsed = parseJSON(
      R"({"items":[{"id":"a","title":"A","subtitle":"s"},{"id":"b","title":"B"},)"
      R"({"id":"c","title":"C","subtitle":"","icon":7},{"id":"d","title":"D","subtitle":"",)"
      R"("section":"S"}],"placeholder":"Find"})");
  ASSERT_TRUE(parsed.ok());
  auto list = listFromArguments(*parsed->dictionaryValue());
  ASSERT_TRUE(list.ok()) << list.error().localizedDescription();
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->items[0].id, "a");
  EXPECT_EQ(list->items[1].section, "S");
  EXPECT_EQ(list->placeholder, "Find");

  // These fail as a whole: no items key, an item that is not an object, items that is not an
  // array, and a selectedId that is not text. An entry like 1 is thus treated differently from an
  // object with a missing field, which is skipped.
  for (const char* bad : {R"({"placeholder":"x"})", R"({"items":[1]})", R"({"items":{}})",
                          R"({"items":[],"selectedId":4})"}) {
    SCOPED_TRACE(bad);
    auto arguments = parseJSON(bad);
    ASSERT_TRUE(arguments.ok());
    EXPECT_FALSE(listFromArguments(*arguments->dictionaryValue()).ok());
  }
}

TEST(ListModel, ShortcutsParseOnlyModifiedLettersAndDigits) {
  // The first flag is ctrl; "alt+shift+2" leaves it false and sets the other two.
  EXPECT_EQ(ActionShortcut::parse("ctrl+o"), (ActionShortcut{true, false, false, 'o'}));
  EXPECT_EQ(ActionShortcut::parse("alt+shift+2"), (ActionShortcut{false, true, true, '2'}));
  // In turn: no modifier, shift alone, a repeated modifier, no key, a key's name, capitals, an
  // unknown modifier, and a letter outside ASCII.
  for (const char* refused :
       {"o", "shift+o", "ctrl+ctrl+o", "ctrl+", "ctrl+enter", "Ctrl+O", "meta+o", "ctrl+é"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(ActionShortcut::parse(refused));
  }
}

TEST(ListModel, AccessoriesShowDatesAndTagsShort) {
  // A timestamp is cut to its day, while text that is no date passes through unchanged.
  EXPECT_EQ((ItemAccessory{ItemAccessory::Kind::date, "2024-05-01T10:20:00Z"}.shownText()),
            "2024-05-01");
  EXPECT_EQ((ItemAccessory{ItemAccessory::Kind::date, "yesterday"}.shownText()), "yesterday");
  EXPECT_EQ((ItemAccessory{ItemAccessory::Kind::tag, "work"}.shownText()), "[work]");
}

}  // namespace
}  // namespace nimbrel
