/*
 * Pins the exact text that propertyListText gives for scalars and nested collections, and the form
 * defaultsValueText gives for a value read on its own. Whole strings are compared, so spacing,
 * quoting and escapes are all part of the contract.
 */
#include <gtest/gtest.h>

#include "Defaults/PropertyListText.h"

namespace nimbrel {
namespace {

TEST(PropertyListText, ScalarsPrintLikeTheDefaultsTool) {
  // A space, a hyphen, a non-ASCII letter or an empty string brings quotes, while underscore, dot,
  // slash and dollar do not. Long data keeps only its head and tail.
  const std::pair<Value, const char*> cases[] = {
      {Value(2), "2"},
      {Value(-7), "-7"},
      {Value(true), "1"},
      {Value(false), "0"},
      {Value(2.5), "2.5"},
      {Value(3.0), "3"},
      {Value(1e20), "1e+20"},
      {Value("plain_text.v1/$"), "plain_text.v1/$"},
      {Value("two words"), "\"two words\""},
      {Value("tile-data"), "\"tile-data\""},
      {Value(""), "\"\""},
      {Value("say \"hi\"\\\n\t\x01"), "\"say \\\"hi\\\"\\\\\\n\\t\\U0001\""},
      {Value("Größe"), "\"Größe\""},
      {Value(Data{1, 2, 0xab}), "{length = 3, bytes = 0x0102ab}"},
      {Value(Data(30, 0xee)),
       "{length = 30, bytes = 0xeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee ... eeeeeeeeeeeeeeee}"},
      {Value(Date{0}), "\"1970-01-01 00:00:00 +0000\""},
      {Value(), "<null>"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(propertyListText(value), expected);
  }
}

TEST(PropertyListText, CollectionsNestWithThePlatformsIndentation) {
  // A nested collection's opening bracket gets its indentation twice: inside the list that is 8 +
  // 8 = 16 spaces, while its closing bracket has 8. Keys stay in insertion order.
  const Value value = Dictionary{
      {"count", 2},
      {"display name", "A B"},
      {"list", Value::Array{1, Dictionary{{"k", "v"}}, Value::Array{}}},
      {"empty", Dictionary{}},
  };
  EXPECT_EQ(propertyListText(value),
            "{\n"
            "    count = 2;\n"
            "    \"display name\" = \"A B\";\n"
            "    list =     (\n"
            "        1,\n"
            "                {\n"
            "            k = v;\n"
            "        },\n"
            "                (\n"
            "        )\n"
            "    );\n"
            "    empty =     {\n"
            "    };\n"
            "}");
}

TEST(PropertyListText, AValueReadAloneShowsStringsBare) {
  EXPECT_EQ(defaultsValueText(Value("two words")), "two words");
  EXPECT_EQ(defaultsValueText(Value(2)), "2");
  // Only a string at the top goes bare; inside a collection it keeps its quotes.
  EXPECT_EQ(defaultsValueText(Value(Value::Array{"a b"})), "(\n    \"a b\"\n)");
}

}  // namespace
}  // namespace nimbrel
