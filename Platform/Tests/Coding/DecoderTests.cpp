/*
 * Exercises decoding of value trees into records, numbers, optionals, containers, data and dates,
 * along with the wording and position of each expected failure. Many tests build a Value, pass it
 * to decodeValue or a Decoder, and compare either the result or the DecodingError found inside it.
 * The path grows as decoding descends through keys and indexes, so error texts also verify that
 * nested decoders track where they are. Options such as the date strategy are passed in at the
 * root and have to reach values deep in the tree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>

#include "Coding/Decoder.h"
#include "Platform/Tests/Coding/CodingFixtures.h"

namespace nimbrel {
namespace {

using testing::decodingErrorOf;
using testing::Item;
using testing::Order;

// Leaves out placed, so each order built here also depends on an absent optional being accepted.
Value orderValue(Value::Array items) {
  return Dictionary{{"name", "first"}, {"items", std::move(items)}};
}

TEST(Decoder, ReadsARecordThroughNestedKeyedAndUnkeyedContainers) {
  // The labels cover a string, an explicit null and a missing key; the last two both have to
  // decode to nothing.
  const Value value =
      orderValue({Dictionary{{"id", 1}, {"label", "a"}}, Dictionary{{"id", 2}, {"label", nullptr}},
                  Dictionary{{"id", 3}}});
  auto order = decodeValue<Order>(value);
  ASSERT_TRUE(order.ok()) << order.error().description();
  const Order expected{"first", {{1, "a"}, {2, std::nullopt}, {3, std::nullopt}}, std::nullopt};
  EXPECT_EQ(*order, expected);
}

TEST(Decoder, FailuresNameTheKindAndThePath) {
  struct Case {
    const char* name;
    Value value;
    DecodingError::Kind kind;
    std::string text;
  };
  // For a missing key the text adds that key to the path of its container. At the top the path is
  // empty, which is why two spaces stand before the arrow. The value 1.5 is a number, so for an
  // integer it counts as corrupted data and not as a type mismatch, whereas the string "seven" is
  // a mismatch.
  const Case cases[] = {
      {"missing key in an element", orderValue({Dictionary{{"id", 1}}, Dictionary{{"label", "x"}}}),
       DecodingError::Kind::keyNotFound,
       "[DecodingError] Key not found at codingPath: items -> Index 1 -> id"},
      {"missing key at the top", Dictionary{{"items", Value::Array{}}},
       DecodingError::Kind::keyNotFound, "[DecodingError] Key not found at codingPath:  -> name"},
      {"wrong kind in an element", orderValue({Dictionary{{"id", "seven"}}}),
       DecodingError::Kind::typeMismatch,
       "[DecodingError] Type Int mismatch: Expected to decode Int but found a string instead. "
       "codingPath: items -> Index 0 -> id"},
      {"null for a required field", Dictionary{{"name", nullptr}, {"items", Value::Array{}}},
       DecodingError::Kind::valueNotFound,
       "[DecodingError] Value not found for type String: Expected String value but found null "
       "instead.\ncodingPath: name"},
      {"array where a record belongs", orderValue({Value::Array{}}),
       DecodingError::Kind::typeMismatch,
       "[DecodingError] Type Dictionary<String, Any> mismatch: Expected to decode "
       "Dictionary<String, Any> but found an array instead. codingPath: items -> Index 0"},
      {"record where an array belongs", Dictionary{{"name", "n"}, {"items", Dictionary{}}},
       DecodingError::Kind::typeMismatch,
       "[DecodingError] Type Array<Any> mismatch: Expected to decode Array<Any> but found a "
       "dictionary instead. codingPath: items"},
      {"number out of range", orderValue({Dictionary{{"id", 1.5}}}),
       DecodingError::Kind::dataCorrupted,
       "[DecodingError] Data corrupted: Parsed JSON number <1.5> does not fit in Int. at "
       "codingPath: items -> Index 0 -> id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto order = decodeValue<Order>(c.value);
    // The helper has already recorded a failure when it returns null, so this only avoids the
    // dereference and lets the remaining rows run.
    if (const auto* error = decodingErrorOf(order)) {
      EXPECT_EQ(error->kind(), c.kind);
      EXPECT_EQ(error->errorDebugDescription(), c.text);
    }
  }
}

TEST(Decoder, KeyNotFoundCarriesThePlatformWording) {
  auto result = decodeValue<Item>(Dictionary{});
  const auto* error = decodingErrorOf(result);
  ASSERT_NE(error, nullptr);
  // Assertions are used for the pointers because the lines below dereference them.
  ASSERT_NE(error->key(), nullptr);
  EXPECT_EQ(error->key()->stringValue, "id");
  // The path names the container that lacks the key, here the root, while the key itself is held
  // separately.
  EXPECT_TRUE(error->codingPath().empty());
  EXPECT_EQ(error->context().debugDescription, "No value associated with key id (\"id\").");
}

// Decodes `value` as T and gives the value or the error's debug description.
template <class T>
std::string outcome(const Value& value) {
  auto result = decodeValue<T>(value);
  if (!result.ok()) {
    const auto* error = result.error().template as<DecodingError>();
    // An error of another type falls back to its description, so it shows up as a text difference
    // in the caller's comparison.
    return error ? error->context().debugDescription : result.error().description();
  }
  // Wrapping the decoded value again gives different types one printed form: a double read from 3
  // prints as 3.0, and an integer read from 2.0 prints as 2.
  return Value(*result).debugDescription();
}

TEST(Decoder, NumbersAndBooleansStayStrict) {
  struct Case {
    // Filled while the table is being built, so the decoding itself runs before the loop and
    // outside its trace.
    std::string got;
    std::string expected;
  };
  // Integers accept a number only if it is whole and in range: 2.0 passes, 1.5 does not, and
  // 9.3e18 lies just above the signed 64-bit maximum of about 9.22e18. The minimum is written as a
  // subtraction because its positive counterpart does not fit a signed 64-bit literal. The 1e19
  // row is printed with std::to_string, since that number is beyond the signed range too. Booleans
  // and numbers do not convert into each other.
  const Case cases[] = {
      {outcome<bool>(Value(1)), "Expected to decode Bool but found a number instead."},
      {outcome<bool>(Value(true)), "true"},
      {outcome<std::int64_t>(Value(true)), "Expected to decode Int but found bool instead."},
      {outcome<std::int64_t>(Value(2.0)), "2"},
      {outcome<std::int64_t>(Value(1.5)), "Parsed JSON number <1.5> does not fit in Int."},
      {outcome<std::int64_t>(Value(9.3e18)), "Parsed JSON number <9.3e+18> does not fit in Int."},
      {outcome<std::int64_t>(Value(-9223372036854775807 - 1)), "-9223372036854775808"},
      {outcome<std::int8_t>(Value(300)), "Parsed JSON number <300> does not fit in Int8."},
      {outcome<std::int8_t>(Value(-128)), "-128"},
      {outcome<std::int16_t>(Value(-40000)), "Parsed JSON number <-40000> does not fit in Int16."},
      {outcome<int>(Value(2147483648)), "Parsed JSON number <2147483648> does not fit in Int32."},
      {outcome<std::uint8_t>(Value(-1)), "Parsed JSON number <-1> does not fit in UInt8."},
      {outcome<std::uint32_t>(Value(4294967296)),
       "Parsed JSON number <4294967296> does not fit in UInt32."},
      {std::to_string(decodeValue<std::uint64_t>(Value(1e19)).value()), "10000000000000000000"},
      {outcome<double>(Value(3)), "3.0"},
      {outcome<double>(Value("3")), "Expected to decode Double but found a string instead."},
      {outcome<float>(Value(1e39)), "Parsed JSON number <1e+39> does not fit in Float."},
      {outcome<std::string>(Value(nullptr)), "Expected String value but found null instead."},
      {outcome<std::string>(Value(Value::Array{})),
       "Expected to decode String but found an array instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(Decoder, OptionalsReadAbsentAndNullAsNothing) {
  const Value value = Dictionary{{"present", 5}, {"null", nullptr}, {"text", "x"}};
  const Decoder decoder(value);
  EXPECT_EQ(decoder.decodeIfPresent<int>("present").value(), 5);
  // There are two layers here: value() unwraps the Result, and what remains is the optional
  // compared with nothing.
  EXPECT_EQ(decoder.decodeIfPresent<int>("null").value(), std::nullopt);
  EXPECT_EQ(decoder.decodeIfPresent<int>("absent").value(), std::nullopt);
  // Present but of the wrong kind is still a failure.
  EXPECT_FALSE(decoder.decodeIfPresent<int>("text").ok());
  // decode<optional<T>> requires the key but accepts null.
  EXPECT_EQ(decoder.decode<std::optional<int>>("null").value(), std::nullopt);
  // The temporary result lives until the end of the full expression, which covers the use of the
  // pointer into it.
  EXPECT_EQ(decodingErrorOf(decoder.decode<std::optional<int>>("absent"))->kind(),
            DecodingError::Kind::keyNotFound);
  // Asks only whether the entry is null, without decoding it as a type.
  EXPECT_TRUE(decoder.decodeNil("null").value());
  EXPECT_FALSE(decoder.decodeNil("present").value());
}

TEST(Decoder, NestedDecodersKeepTheirPathAfterTheParentIsGone) {
  const Value value = Dictionary{{"a", Dictionary{{"b", Value::Array{Dictionary{{"c", "x"}}}}}}};
  // The root decoder and the one for "a" are temporaries destroyed at the end of this statement,
  // so inner must carry the path by itself. The value they read stays in scope for the whole test.
  auto inner = Decoder(value).nested("a").value().nested("b");
  ASSERT_TRUE(inner.ok());
  auto elements = inner->elements();
  ASSERT_TRUE(elements.ok());
  // Has to stop the test on a mismatch, because element 0 is accessed next.
  ASSERT_EQ(elements->size(), 1u);
  auto wrong = (*elements)[0].decode<int>("c");
  EXPECT_EQ(decodingErrorOf(wrong)->errorDebugDescription(),
            "[DecodingError] Type Int32 mismatch: Expected to decode Int32 but found a string "
            "instead. codingPath: a -> b -> Index 0 -> c");
  // Index parts are made with CodingKey::index, as such a key carries a number besides the text
  // "Index 0".
  const CodingPath expected = {"a", "b", CodingKey::index(0), "c"};
  EXPECT_EQ(decodingErrorOf(wrong)->codingPath(), expected);
}

TEST(Decoder, UnkeyedReadsInOrderAndReportsTheEnd) {
  const Value value = Value::Array{1, nullptr, "x"};
  // The third argument is a starting path. Errors below therefore begin with "list", although the
  // value contains no such key.
  auto elements = Decoder(value, DecodingOptions::standard(), {"list"}).unkeyed();
  ASSERT_TRUE(elements.ok());
  EXPECT_EQ(elements->count(), 3u);
  EXPECT_EQ(elements->decode<int>().value(), 1);
  // A null is consumed even though it gives nothing, which moves the position from 1 to 2.
  EXPECT_EQ(elements->decodeIfPresent<int>().value(), std::nullopt);
  // A failed read does not advance.
  EXPECT_FALSE(elements->decode<int>().ok());
  // Still 2 after the failed integer read, so the same element can be read again as a string on
  // the next line.
  EXPECT_EQ(elements->currentIndex(), 2u);
  EXPECT_EQ(elements->decode<std::string>().value(), "x");
  EXPECT_TRUE(elements->isAtEnd());
  // All three elements are consumed by now, so the error points at Index 3, one past the last
  // element.
  auto past = elements->decode<std::string>();
  const auto* error = decodingErrorOf(past);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind(), DecodingError::Kind::valueNotFound);
  EXPECT_EQ(error->errorDebugDescription(),
            "[DecodingError] Value not found for type String: Unkeyed container is at "
            "end.\ncodingPath: list -> Index 3");
}

TEST(Decoder, ContainersMapsAndPassThroughValues) {
  const Value value = Dictionary{{"z", 1}, {"a", 2}};
  auto map = decodeValue<std::map<std::string, int>>(value);
  ASSERT_TRUE(map.ok());
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // several macro arguments.
  EXPECT_EQ(*map, (std::map<std::string, int>{{"a", 2}, {"z", 1}}));
  EXPECT_EQ(decodeValue<Dictionary>(value).value(), *value.dictionaryValue());
  EXPECT_EQ(decodeValue<Value>(value).value(), value);
  EXPECT_EQ(decodeValue<std::vector<std::optional<int>>>(Value::Array{1, nullptr}).value(),
            (std::vector<std::optional<int>>{1, std::nullopt}));
  auto badMap = decodeValue<std::map<std::string, int>>(Dictionary{{"k", "v"}});
  // A failing map entry adds its key to the path, just as a record field does.
  EXPECT_EQ(decodingErrorOf(badMap)->codingPath(), CodingPath{"k"});
  // Keys come back in the order they were written, z before a, unlike the sorted std::map above.
  EXPECT_EQ(Decoder(value).allKeys(), (std::vector<std::string_view>{"z", "a"}));
}

TEST(Decoder, DataReadsBase64OrBytesOrItself) {
  EXPECT_EQ(decodeValue<Data>(Value("AQID")).value(), (Data{1, 2, 3}));
  EXPECT_EQ(decodeValue<Data>(Value(Data{9})).value(), (Data{9}));
  // Three characters without padding are not a whole group of four, so the text is refused.
  auto bad = decodeValue<Data>(Value("AQI"));
  EXPECT_EQ(decodingErrorOf(bad)->context().debugDescription,
            "Encountered Data is not valid Base64.");
  DecodingOptions bytes;
  // With this strategy data is read as an array of numbers, each of which must fit in a byte: 255
  // passes and 256 fails.
  bytes.dataDecodingStrategy = DataDecodingStrategy::deferredToData();
  EXPECT_EQ(decodeValue<Data>(Value::Array{1, 255}, bytes).value(), (Data{1, 255}));
  EXPECT_FALSE(decodeValue<Data>(Value::Array{256}, bytes).ok());
}

TEST(Decoder, DatesFollowTheStrategy) {
  struct Case {
    const char* name;
    DateDecodingStrategy strategy;
    Value value;
    std::optional<double> secondsSince1970;  // nothing: expect a failure
  };
  // The reference date strategy counts from the start of 2001, so 0 becomes 978307200 and 1.5
  // becomes 978307201.5. The time 14:30:05+02:00 is 12:30:05 in UTC and must equal the row before
  // it. 2023 is not a leap year, so its 29 February fails, and fractional seconds are refused as
  // well. A value that already holds a date is accepted even under the ISO 8601 strategy.
  const Case cases[] = {
      {"reference date", DateDecodingStrategy::deferredToDate(), Value(0), 978307200.0},
      {"reference date, fraction", DateDecodingStrategy::deferredToDate(), Value(1.5), 978307201.5},
      {"seconds", DateDecodingStrategy::secondsSince1970(), Value(86400), 86400.0},
      {"milliseconds", DateDecodingStrategy::millisecondsSince1970(), Value(1500), 1.5},
      {"iso8601", DateDecodingStrategy::iso8601(), Value("2024-02-29T12:30:05Z"), 1709209805.0},
      {"iso8601 offset", DateDecodingStrategy::iso8601(), Value("2024-02-29T14:30:05+02:00"),
       1709209805.0},
      {"iso8601 before 1970", DateDecodingStrategy::iso8601(), Value("1969-12-31T23:59:59Z"), -1.0},
      {"iso8601 impossible day", DateDecodingStrategy::iso8601(), Value("2023-02-29T00:00:00Z"),
       std::nullopt},
      {"iso8601 fractional", DateDecodingStrategy::iso8601(), Value("2024-02-29T12:30:05.5Z"),
       std::nullopt},
      {"a date value passes", DateDecodingStrategy::iso8601(), Value(Date{42}), 42.0},
      {"string for a number", DateDecodingStrategy::deferredToDate(), Value("0"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh options for each row keep one strategy from carrying over into the next.
    DecodingOptions options;
    options.dateDecodingStrategy = c.strategy;
    auto date = decodeValue<Date>(c.value, options);
    if (c.secondsSince1970) {
      // Ends the whole test on failure, because the next line dereferences the date.
      ASSERT_TRUE(date.ok()) << date.error().description();
      EXPECT_DOUBLE_EQ(date->secondsSince1970, *c.secondsSince1970);
    } else {
      EXPECT_FALSE(date.ok());
    }
  }
  DecodingOptions iso;
  iso.dateDecodingStrategy = DateDecodingStrategy::iso8601();
  auto bad = decodeValue<Date>(Value("yesterday"), iso);
  EXPECT_EQ(decodingErrorOf(bad)->context().debugDescription,
            "Expected date string to be ISO8601-formatted.");
}

TEST(Decoder, CustomDateStrategyGetsTheDecoderAtTheDate) {
  DecodingOptions options;
  options.dateDecodingStrategy =
      DateDecodingStrategy::custom([](const Decoder& decoder) -> Result<Date> {
        // Without a key, decode reads the value at the decoder's own position, here one element of
        // the array.
        auto text = decoder.decode<std::string>();
        // Passing the error on unchanged keeps the path recorded where the failure happened.
        if (!text.ok()) return text.error();
        if (*text == "epoch") return Date{0};
        // The decoder adds its own path, so the callback needs no knowledge of where the date
        // sits.
        return decoder.dataCorruptedError("Unknown date " + *text);
      });
  // The first element succeeds, so the failure has to be reported at Index 1 and not at the array
  // as a whole.
  const Value value = Dictionary{{"when", Value::Array{"epoch", "later"}}};
  const Decoder decoder(value, options);
  auto dates = decoder.decode<std::vector<Date>>("when");
  const auto* error = decodingErrorOf(dates);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorDebugDescription(),
            "[DecodingError] Data corrupted: Unknown date later at codingPath: when -> Index 1");
}

TEST(Decoder, HandWrittenErrorsUseTheDecoderPosition) {
  const Value value = Dictionary{{"version", "1.2"}};
  // Works although the entry is a string: descending to a key does not demand a container there.
  auto nested = Decoder(value).nested("version");
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(nested->dataCorruptedError("Invalid semantic version").errorDebugDescription(),
            "[DecodingError] Data corrupted: Invalid semantic version at codingPath: version");
  // The overload with a key appends it to the path, and the key need not exist in the value.
  EXPECT_EQ(Decoder(value).dataCorruptedError("flavor", "bad").codingPath(), CodingPath{"flavor"});
}

// A type decodable through a traits specialisation instead of a member.
struct Celsius {
  double degrees;
};

}  // namespace

// A specialisation must be declared in a namespace enclosing the primary template, so the unnamed
// namespace is closed above and reopened below. It also has to come before the first use that
// would instantiate the traits for Celsius.
template <>
struct DecodingTraits<Celsius> {
  static Result<Celsius> decode(const Decoder& decoder) {
    // Reads a bare number at the current position, so in a list each element is simply a double.
    auto degrees = decoder.decode<double>();
    if (!degrees.ok()) return degrees.error();
    return Celsius{*degrees};
  }
};

namespace {

TEST(Decoder, TypesCanBeMadeDecodableFromOutside) {
  // Mixes a fraction and an integer, since a double accepts both.
  auto list = decodeValue<std::vector<Celsius>>(Value::Array{21.5, 3});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[1].degrees, 3.0);
  // Type names are composed from the inside out, and Celsius appears without its namespace.
  EXPECT_EQ(codingTypeName<std::vector<Celsius>>(), "Array<Celsius>");
  EXPECT_EQ(codingTypeName<std::optional<std::uint16_t>>(), "Optional<UInt16>");
}

}  // namespace
}  // namespace nimbrel
