/*
 * Compares written JSON byte for byte with expected text, then reads some of it back through the
 * parser to show that nothing was lost. Options start from compact output with escaped slashes in
 * insertion order, and the tests switch on one at a time. A value that JSON cannot express makes
 * the write fail with an encoding error that carries the path to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Coding/EncodingError.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"

namespace nimbrel {
namespace {

// Turns a failure into text, so a comparison that expected JSON prints the error instead of
// stopping the test.
std::string write(const Value& value, JSONWriteOptions options = {}) {
  auto text = writeJSON(value, options);
  if (!text.ok()) return "error: " + text.error().description();
  return *text;
}

TEST(JSONWriter, WritesCompactTextInInsertionOrder) {
  struct Case {
    Value value;
    std::string expected;
  };
  // Whole doubles keep ".0" so that they parse back as doubles. The bytes FB FF FE split into the
  // six-bit groups 62, 63, 63, 62, which is "+//+" in Base64, and the slashes are then escaped
  // like those of any other string.
  const Case cases[] = {
      {Dictionary{{"b", 1}, {"a", Value::Array{true, nullptr, "x"}}},
       R"({"b":1,"a":[true,null,"x"]})"},
      {Dictionary{}, "{}"},
      {Value::Array{}, "[]"},
      {Value(-42), "-42"},
      {Value(3.0), "3.0"},
      {Value(0.1), "0.1"},
      {Value(-0.0), "-0.0"},
      {Value(1e20), "1e+20"},
      {Value(1.5e-7), "1.5e-07"},
      {Value(123456789.125), "123456789.125"},
      {Value(9007199254740993.0), "9007199254740992.0"},
      {Value(Data{0xfb, 0xff, 0xfe}), R"("+\/\/+")"},
      {Value(Date::fromReferenceDate(12.5)), "12.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(write(c.value), c.expected);
  }
}

TEST(JSONWriter, EscapesWhatJSONRequiresAndPassesUTF8Through) {
  // The length 18 counts the characters up to 0x7F. The NUL is added as a string of its own,
  // because a plain literal would be cut off there. 0x7F comes out raw, since JSON requires
  // escapes only below 0x20 and for the quote and backslash.
  const Value value = Value::Array{std::string("q\" b\\ s/ \b\f\n\r\t \x01\x1f\x7f", 18) +
                                   std::string(1, '\0') + "caf\xC3\xA9 \xF0\x9F\x98\x80"};
  EXPECT_EQ(write(value),
            "[\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u0001\\u001f\x7f\\u0000caf\xC3\xA9 "
            "\xF0\x9F\x98\x80\"]");
  JSONWriteOptions keepSlashes;
  keepSlashes.withoutEscapingSlashes = true;
  EXPECT_EQ(write(Value::Array{"a/b"}, keepSlashes), R"(["a/b"])");
  // Keys go through the same escaping as values.
  EXPECT_EQ(write(Dictionary{{"k/", 1}}), R"({"k\/":1})");
}

TEST(JSONWriter, FindsEscapesAtEveryPositionOfLongStrings) {
  // The writer skips runs of plain bytes several at a time; an escape must be
  // found wherever it falls.
  for (char special : {'"', '\\', '/', '\n', '\x1f'}) {
    for (std::size_t position = 0; position < 20; ++position) {
      std::string text(20, 'a');
      text[position] = special;
      SCOPED_TRACE(testing::Message() << int(special) << " at " << position);
      auto written = writeJSON(Value::Array{text});
      ASSERT_TRUE(written.ok());
      EXPECT_EQ(written->size(), special == '\x1f' ? 29u : 25u);
      // The size alone would not notice an escape written at the wrong position; parsing it back
      // does.
      EXPECT_EQ(parseJSON(*written).value(), Value(Value::Array{text}));
    }
  }
}

TEST(JSONWriter, PrettyPrintsTwoSpacesAndSpacedColons) {
  // Holds empty containers at two depths, which stay on one line even in pretty output.
  const Value value = Dictionary{{"name", "x"},
                                 {"list", Value::Array{1, Dictionary{{"deep", Value::Array{}}}}},
                                 {"empty", Dictionary{}}};
  JSONWriteOptions pretty;
  pretty.prettyPrinted = true;
  EXPECT_EQ(write(value, pretty), R"({
  "name" : "x",
  "list" : [
    1,
    {
      "deep" : []
    }
  ],
  "empty" : {}
})");
  EXPECT_EQ(write(Value::Array{}, pretty), "[]");
  EXPECT_EQ(write(Value("top"), pretty), R"("top")");
}

TEST(JSONWriter, SortedKeysOrderEveryLevelBytewise) {
  // Bytes decide the order, not the alphabet: "B" is 0x42, "a" 0x61, "b" 0x62 and the accented
  // letter starts with 0xC3. The nested object is sorted as well.
  const Value value =
      Dictionary{{"b", Dictionary{{"z", 1}, {"a", 2}}}, {"a", 0}, {"\xC3\xA9", 3}, {"B", 4}};
  JSONWriteOptions sorted;
  sorted.sortedKeys = true;
  EXPECT_EQ(write(value, sorted), "{\"B\":4,\"a\":0,\"b\":{\"a\":2,\"z\":1},\"\xC3\xA9\":3}");
}

TEST(JSONWriter, UnrepresentableValuesFailWithTheirPath) {
  struct Case {
    const char* name;
    Value value;
    std::string debugDescription;
    CodingPath path;
  };
  // The path names the container steps down to the value, so a bad top-level value has an empty
  // one. For a bad key, the path ends in that key, invalid bytes included.
  const Case cases[] = {
      {"nan",
       Dictionary{{"a", Value::Array{1, std::nan("")}}},
       "Unable to encode Double.nan directly in JSON.",
       {"a", CodingKey::index(1)}},
      {"infinity",
       Value(std::numeric_limits<double>::infinity()),
       "Unable to encode Double.infinity directly in JSON.",
       {}},
      {"invalid UTF-8 value",
       Dictionary{{"s", "a\xFF"}},
       "Unable to encode a string that is not valid UTF-8.",
       {"s"}},
      {"invalid UTF-8 key",
       Dictionary{{"\xC0\x80", 1}},
       "Unable to encode a string that is not valid UTF-8.",
       {"\xC0\x80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = writeJSON(c.value);
    ASSERT_FALSE(text.ok());
    const auto* error = text.error().as<EncodingError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->context().debugDescription, c.debugDescription);
    EXPECT_EQ(error->codingPath(), c.path);
  }
}

TEST(JSONWriter, RoundTripsThroughTheParserKeepingKinds) {
  // The numbers sit at the edges: 5e-324 is the smallest positive double, next to the largest
  // double and both ends of the 64-bit integer range. The first row has 1 beside 1.0, which must
  // come back as different kinds.
  const Value values[] = {
      Dictionary{{"int", 1}, {"double", 1.0}, {"bool", true}, {"null", nullptr}},
      Value::Array{0.1, 1e300, -2.5e-300, 5e-324, std::numeric_limits<double>::max(),
                   9223372036854775807, -9223372036854775807 - 1},
      Dictionary{{"text", "line\nbreak \"quoted\" \xE2\x80\xA8 \xF0\x9F\x98\x80 \x01 /"},
                 {"nested", Dictionary{{"a", Value::Array{Value::Array{}, Dictionary{}}}}}},
  };
  for (const Value& value : values) {
    SCOPED_TRACE(value.debugDescription());
    for (bool pretty : {false, true}) {
      JSONWriteOptions options;
      options.prettyPrinted = pretty;
      auto text = writeJSON(value, options);
      ASSERT_TRUE(text.ok());
      // Default options are enough, because the values are containers and not fragments.
      auto back = parseJSON(*text);
      ASSERT_TRUE(back.ok()) << *text;
      EXPECT_EQ(*back, value) << *text;
    }
  }
}

}  // namespace
}  // namespace nimbrel
