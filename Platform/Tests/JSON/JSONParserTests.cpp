/*
 * Checks the JSON parser's values, errors, limits and handling of its input buffer. Valid text
 * must give the right kind of value as well as the right number, and objects keep the order of
 * their keys. Invalid text must give a DecodingError that wraps a JSONSyntaxError, from which the
 * tests read the reason and the place. Further tests reuse one parser for several texts, parse a
 * text inside a larger buffer, and compare the parser with the separate scanner in
 * detail::scanJSON, which has to agree on valid documents.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "Coding/DecodingError.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONScanner.h"
#include "JSON/JSONSyntaxError.h"

namespace nimbrel {
namespace {

// Options that accept a bare value such as 1 or "text" at the top level. The default accepts just
// an array or an object there.
JSONReadOptions fragments() {
  JSONReadOptions options;
  options.fragmentsAllowed = true;
  return options;
}

TEST(JSONParser, KeepsIntegersDoublesAndBooleansApart) {
  struct Case {
    const char* text;
    Value expected;
  };
  // A fraction or an exponent makes a double, so 1E2 is 100.0 and not the integer 100. "-0" has
  // neither and becomes the integer 0. The smallest integer is written as a subtraction because
  // its digits without the sign do not fit a signed 64-bit literal. 1e-400 is too small for a
  // double and becomes 0.0, while a number too large for one is an error in the malformed cases
  // below.
  const Case cases[] = {
      {"1", Value(1)},
      {"1.0", Value(1.0)},
      {"true", Value(true)},
      {"false", Value(false)},
      {"null", Value()},
      {"-0", Value(0)},
      {"-0.0", Value(-0.0)},
      {"1E2", Value(100.0)},
      {"2.5e-3", Value(0.0025)},
      {"9223372036854775807", Value(9223372036854775807)},
      {"-9223372036854775808", Value(-9223372036854775807 - 1)},
      // Beyond the signed range the number becomes a double.
      {"9223372036854775808", Value(9223372036854775808.0)},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-123456789012345678901234567890", Value(-1.2345678901234568e29)},
      {"1e-400", Value(0.0)},
      {"\"text\"", Value("text")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parseJSON(c.text, fragments());
    ASSERT_TRUE(value.ok()) << value.error().description();
    // Compared apart from the value, so that a wrong kind, such as a double for an integer, is
    // reported as such.
    EXPECT_EQ(value->kind(), c.expected.kind());
    EXPECT_EQ(*value, c.expected);
  }
  // Inside containers too: the integer 1 is not true and not 1.0.
  auto array = parseJSON("[1, 1.0, true]");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(*array, Value(Value::Array{1, 1.0, true}));
  EXPECT_NE(*array, Value(Value::Array{true, 1, 1}));
}

TEST(JSONParser, ObjectsKeepKeyOrderAndTheLastDuplicateWinsInPlace) {
  auto value = parseJSON(R"({"b": 1, "a": {"y": 1, "x": 2}, "b": 3, "c": [] })");
  ASSERT_TRUE(value.ok());
  // "b" appears twice: it keeps the first position, ahead of "a", but takes the later value 3.
  const Value expected =
      Dictionary{{"b", 3}, {"a", Dictionary{{"y", 1}, {"x", 2}}}, {"c", Value::Array{}}};
  EXPECT_EQ(*value, expected);
  const auto& entries = value->dictionaryValue()->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, "b");

  // Large objects detect duplicates the same way.
  std::string big = "{";
  // The loop ends with a comma, so the two repeated keys can follow directly. They add no entries:
  // the size stays 40, with "k5" still at index 5 and "k39" at index 39.
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k5\":\"again\",\"k39\":null}";
  auto large = parseJSON(big);
  ASSERT_TRUE(large.ok());
  const Dictionary& dictionary = *large->dictionaryValue();
  EXPECT_EQ(dictionary.size(), 40u);
  EXPECT_EQ(dictionary.entries()[5].second, Value("again"));
  EXPECT_EQ(dictionary.entries()[39].second, Value());
}

TEST(JSONParser, ReadsEscapesAndPassesUTF8Through) {
  struct Case {
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {R"(["\u00e9"])", "\xC3\xA9"},
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["a\u0000b"])", std::string("a\0b", 3)},
      {R"(["\"\\\/\b\f\n\r\t"])", "\"\\/\b\f\n\r\t"},
      {"[\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"]",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parseJSON(c.text);
    ASSERT_TRUE(value.ok()) << value.error().description();
    EXPECT_EQ(*value, Value(Value::Array{c.expected}));
  }
}

TEST(JSONParser, MalformedTextIsDataCorruptedNamingThePlace) {
  struct Case {
    std::string text;
    // The offset counts bytes from 0, the line and column from 1. On the first line the column is
    // therefore the offset plus 1.
    std::size_t offset, line, column;
    std::string reason;
  };
  const Case cases[] = {
      {"[1,]", 3, 1, 4, "Unexpected character ']'"},
      {"[1 2]", 3, 1, 4, "Unexpected character '2', expected ',' or ']'"},
      {"{\"a\" 1}", 5, 1, 6, "Unexpected character '1', expected ':'"},
      {"{\"a\":1,}", 7, 1, 8, "Unexpected character '}', expected a key"},
      {"{\n  \"a\": tru\n}", 12, 2, 11, "Unexpected byte 0x0A"},
      {"[01]", 2, 1, 3, "Invalid number: leading zero"},
      {"[1.]", 3, 1, 4, "Invalid number: no digit after the decimal point"},
      {"[-]", 2, 1, 3, "Invalid number"},
      {"[1e400]", 1, 1, 2, "Number is not representable as a double"},
      {"", 0, 1, 1, "Unexpected end of file"},
      {"  \n ", 4, 2, 2, "Unexpected end of file"},
      {"[1]x", 3, 1, 4, "Garbage at end"},
      {"[\"abc", 1, 1, 2, "Unterminated string"},
      {"[\"a\tb\"]", 3, 1, 4, "Unescaped control character in string"},
      {"[\"\\x\"]", 2, 1, 3, "Invalid escape sequence"},
      {"[\"\\u12G4\"]", 2, 1, 3, "Invalid \\u escape"},
      {"[\"\\ud800\"]", 2, 1, 3, "Unpaired high surrogate in \\u escape"},
      {"[\"\\ud800\\u0041\"]", 2, 1, 3, "Unpaired high surrogate in \\u escape"},
      {"[\"\\udc00\"]", 2, 1, 3, "Unpaired low surrogate in \\u escape"},
      {"[\"a\xFF\"]", 3, 1, 4, "Invalid UTF-8 in string"},
      {"[\"\xC0\x80\"]", 2, 1, 3, "Invalid UTF-8 in string"},          // overlong
      {"[\"\xED\xA0\x80\"]", 2, 1, 3, "Invalid UTF-8 in string"},      // encoded surrogate
      {"[\"\xF4\x90\x80\x80\"]", 2, 1, 3, "Invalid UTF-8 in string"},  // beyond U+10FFFF
      {"[\"\xE2\x82\"]", 2, 1, 3, "Invalid UTF-8 in string"},          // truncated
      {"[\xE2\x82\xAC]", 1, 1, 2, "Unexpected byte 0xE2"},
      {"[nul]", 4, 1, 5, "Unexpected character ']'"},
      {"3", 0, 1, 1,
       "JSON text did not start with array or object and option to allow fragments not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parseJSON(c.text);
    ASSERT_FALSE(value.ok());
    const auto* error = value.error().as<DecodingError>();
    // The cast gives null for another error type. Stopping here keeps the checks below from
    // dereferencing it.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error->context().debugDescription, "The given data was not valid JSON.");
    // The coding path is empty because the text failed as a whole, before any key or index was
    // being decoded.
    EXPECT_TRUE(error->codingPath().empty());
    ASSERT_TRUE(error->context().underlyingError.has_value());
    const auto* syntax = error->context().underlyingError->as<JSONSyntaxError>();
    ASSERT_NE(syntax, nullptr);
    EXPECT_EQ(syntax->reason(), c.reason);
    EXPECT_EQ(syntax->offset(), c.offset);
    EXPECT_EQ(syntax->line(), c.line);
    EXPECT_EQ(syntax->column(), c.column);
    const std::string place = "around line " + std::to_string(c.line) + ", column " +
                              std::to_string(c.column) + " (byte offset " +
                              std::to_string(c.offset) + ")";
    EXPECT_NE(syntax->description().find(place), std::string::npos) << syntax->description();
    // The error as a whole names the place as well.
    EXPECT_NE(error->description().find(place), std::string::npos);
  }
}

// The parser's own message is kept apart from the reason checked above. It must not be empty and
// must appear in the description too.
TEST(JSONParser, TheSIMDParsersOwnMessageIsKept) {
  auto value = parseJSON("[1,]");
  const auto* syntax =
      value.error().as<DecodingError>()->context().underlyingError->as<JSONSyntaxError>();
  EXPECT_FALSE(syntax->parserMessage().empty());
  EXPECT_NE(syntax->description().find(syntax->parserMessage()), std::string::npos);
}

// Gives depth arrays inside one another, so nested(2) is "[[]]". The text is valid JSON at any
// depth from 1 up, which leaves nesting as the sole ground for rejection.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JSONParser, NestingBeyondTheLimitIsRejected) {
  EXPECT_TRUE(parseJSON(nested(512)).ok());
  auto tooDeep = parseJSON(nested(513));
  ASSERT_FALSE(tooDeep.ok());
  const auto* syntax =
      tooDeep.error().as<DecodingError>()->context().underlyingError->as<JSONSyntaxError>();
  EXPECT_EQ(syntax->reason(), "Too many nested arrays or dictionaries");
  // Brackets are counted from offset 0, so the 513th, the first beyond the limit, is at offset
  // 512.
  EXPECT_EQ(syntax->offset(), 512u);

  JSONReadOptions shallow;
  // Objects and arrays count alike: {"a":[1]} is two levels deep and accepted, and one more array
  // makes a third level.
  shallow.maxDepth = 2;
  EXPECT_TRUE(parseJSON(R"({"a":[1]})", shallow).ok());
  EXPECT_FALSE(parseJSON(R"({"a":[[1]]})", shallow).ok());
  // Hostile depth far beyond the limit fails cleanly too.
  EXPECT_FALSE(parseJSON(nested(200000)).ok());
}

TEST(JSONParser, AReusedParserGivesTheSameResults) {
  // The order matters here. A failed text, a long one and a very short one follow each other, so
  // an error or bytes left over from an earlier parse would show in the next result.
  JSONParser parser;
  EXPECT_EQ(parser.parse("[1,2,3]").value(), Value(Value::Array{1, 2, 3}));
  EXPECT_FALSE(parser.parse("[1,").ok());
  EXPECT_EQ(parser.parse(R"({"long":")" + std::string(5000, 'x') + "\"}").value(),
            Value(Dictionary{{"long", std::string(5000, 'x')}}));
  EXPECT_EQ(parser.parse("{}").value(), Value(Dictionary{}));
}

TEST(JSONParser, APaddedTextIsReadWhereItIsAndNotPastItsEnd) {
  JSONParser parser;
  struct Case {
    std::string text;
    // What follows the text in memory: a continuation that would make it
    // valid, or one that would make it invalid.
    std::string after;
  };
  const Case cases[] = {
      {"[1,2", "]"},
      {R"({"a":)", R"("b"})"},
      {R"(["x"])", R"(, "y"])"},
      {R"({"long":")" + std::string(5000, 'x') + R"("})", "garbage"},
      {"[", "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::string buffer = c.text + c.after;
    // parsePadded gets a text with at least kPadding readable bytes after it. Filling them with
    // ']' rather than zeros means that reading past the end could close an open array and be
    // noticed.
    buffer.append(JSONParser::kPadding, ']');
    // Taken after the last append, since growing the string may move its bytes. The view covers
    // the text alone, so for "[1,2" the "]" right behind it must not be used.
    const std::string_view text(buffer.data(), c.text.size());
    auto padded = parser.parsePadded(text);
    // The reference result comes from the text without its continuation. The padded parse has to
    // agree with it, in failure as well as in success.
    auto copied = parseJSON(c.text);
    ASSERT_EQ(padded.ok(), copied.ok());
    if (copied.ok()) {
      EXPECT_EQ(*padded, *copied);
    }
  }
}

// The fallback reader must agree with the fast path on every valid document.
TEST(JSONParser, FallbackReaderAgreesWithTheFastPath) {
  // Covers what two readers could treat differently: escapes and surrogate pairs, repeated keys at
  // two depths, the ends of the integer range, whitespace around tokens, and a bare string. The
  // last one is why both readers get the fragment option.
  const char* documents[] = {
      R"({"a":[1,2.5,-3e2,true,false,null,"s\n\u00e9\ud83d\ude00"],"b":{},"c":[]})",
      R"([{"dup":1,"dup":2,"x":{"dup":[3]},"dup":4}])",
      R"([0, -0, 0.0, 1e-7, 123456789, 9223372036854775807, -9223372036854775808])",
      " \t\r\n[ \"\\/\" , { \"k\" : \"v\" } ] \n",
      R"("fragment")",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    auto fast = parseJSON(document, fragments());
    auto slow = detail::scanJSON(document, fragments());
    ASSERT_TRUE(fast.ok()) << fast.error().description();
    // scanJSON returns a variant that holds a Value on success. This check has to come first,
    // because std::get throws if another alternative is held.
    ASSERT_TRUE(std::holds_alternative<Value>(slow));
    EXPECT_EQ(*fast, std::get<Value>(slow));
  }
}

}  // namespace
}  // namespace nimbrel
