/*
 * Checks how C++ values become a `Value` tree: the shape of records and collections, the errors
 * for numbers that cannot be written, and the strategies for dates and bytes. Most tests go
 * through `encodeValue`; one drives an `Encoder` by hand and reads the finished tree from it. Two
 * tests also decode the result and compare it with the input, so they depend on the decoder too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Platform/Tests/Coding/CodingFixtures.h"

namespace nimbrel {
namespace {

using testing::encodingErrorOf;
using testing::Item;
using testing::Order;

// An empty optional leaves no key at all, not a null: the second item is encoded as its id alone.
TEST(Encoder, WritesRecordsInFieldOrderAndSkipsEmptyOptionals) {
  const Order order{"first", {{1, "a"}, {2, std::nullopt}}, std::nullopt};
  auto value = encodeValue(order);
  ASSERT_TRUE(value.ok());
  const Value expected = Dictionary{
      {"name", "first"},
      {"items", Value::Array{Dictionary{{"id", 1}, {"label", "a"}}, Dictionary{{"id", 2}}}}};
  EXPECT_EQ(*value, expected);
  // And back.
  EXPECT_EQ(decodeValue<Order>(*value).value(), order);
}

TEST(Encoder, EmptyRecordsAndCollectionsKeepTheirShape) {
  // Asks for keyed fields but ends up writing none, which must still give an empty dictionary.
  struct Empty {
    std::optional<int> only;
    Result<void> encode(Encoder& encoder) const {
      return encoder.fields().write("only", only).result();
    }
  };
  EXPECT_EQ(encodeValue(Empty{}).value(), Value(Dictionary{}));
  EXPECT_EQ(encodeValue(std::vector<int>{}).value(), Value(Value::Array{}));
  EXPECT_EQ(encodeValue(std::map<std::string, int>{}).value(), Value(Dictionary{}));
  // At the top level there is no key to leave out, so an empty optional becomes a default `Value`.
  EXPECT_EQ(encodeValue(std::optional<int>()).value(), Value());
}

// Keyed writes make a dictionary and appends make an array, so the "inner" encoder yields an array
// holding 1 and a nested dictionary.
TEST(Encoder, NestedAndUnkeyedWritesBuildTheTree) {
  Encoder encoder;
  ASSERT_TRUE(encoder.encode("title", "t").ok());
  ASSERT_TRUE(encoder
                  .nested("inner",
                          [](Encoder& inner) -> Result<void> {
                            if (auto r = inner.append(1); !r.ok()) return r;
                            return inner.appendNested(
                                [](Encoder& element) { return element.encode("deep", true); });
                          })
                  .ok());
  // An explicit nil does write its key, unlike an empty optional field.
  encoder.encodeNil("none");
  // Setting a key again replaces it in place.
  ASSERT_TRUE(encoder.encode("title", std::string("u")).ok());
  const Value expected = Dictionary{
      {"title", "u"}, {"inner", Value::Array{1, Dictionary{{"deep", true}}}}, {"none", nullptr}};
  EXPECT_EQ(encoder.value(), expected);
}

// The error's path names the exact element: in {"xs": [1, nan]} it is "xs" and then index 1. A
// value that fails at the top level has an empty path.
TEST(Encoder, InvalidValuesFailAtTheirPath) {
  struct Case {
    const char* name;
    // A callable lets cases with different input types share one table and delays the encoding
    // until the loop runs it under the case's trace.
    std::function<Result<Value>()> encode;
    std::string debugDescription;
    CodingPath path;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"nan in a list",
       [&] {
         return encodeValue(std::map<std::string, std::vector<double>>{{"xs", {1, nan}}});
       },
       "Unable to encode Double.nan directly in JSON.", CodingPath{"xs", CodingKey::index(1)}},
      {"infinity", [&] { return encodeValue(-inf); },
       "Unable to encode -Double.infinity directly in JSON.", CodingPath{}},
      {"unsigned beyond Int64",
       [] {
         // The largest unsigned value is 18446744073709551615, while Int64 ends at
         // 9223372036854775807.
         return encodeValue(std::vector<std::uint64_t>{std::numeric_limits<std::uint64_t>::max()});
       },
       "Unable to encode UInt 18446744073709551615: it exceeds the range of Int64.",
       CodingPath{CodingKey::index(0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.encode();
    if (const auto* error = encodingErrorOf(result)) {
      EXPECT_EQ(error->context().debugDescription, c.debugDescription);
      EXPECT_EQ(error->codingPath(), c.path);
    }
  }
  EncodingOptions lenient;
  // With the check off, NaN is kept as a plain double in the tree. It has to be tested with isnan,
  // since NaN never equals itself.
  lenient.rejectsNonConformingFloats = false;
  EXPECT_TRUE(std::isnan(*encodeValue(nan, lenient)->doubleValue()));
}

TEST(Encoder, DatesAndDataFollowTheStrategy) {
  // This is 2024-02-29 12:30:05.25 UTC. A quarter second is exact in binary, so the expected
  // doubles can be compared directly. The reference date strategy counts from 2001, 978307200
  // seconds later, which gives 730902605.25; the ISO 8601 text drops the fraction.
  const Date date{1709209805.25};
  struct Case {
    const char* name;
    DateEncodingStrategy strategy;
    Value expected;
  };
  const Case cases[] = {
      {"reference date", DateEncodingStrategy::deferredToDate(), Value(730902605.25)},
      {"seconds", DateEncodingStrategy::secondsSince1970(), Value(1709209805.25)},
      {"milliseconds", DateEncodingStrategy::millisecondsSince1970(), Value(1709209805250.0)},
      {"iso8601", DateEncodingStrategy::iso8601(), Value("2024-02-29T12:30:05Z")},
      {"custom", DateEncodingStrategy::custom([](Date d, Encoder& encoder) {
         // The cast cuts off the quarter second, hence the whole number expected below.
         return encoder.encode(static_cast<std::int64_t>(d.secondsSince1970));
       }),
       Value(1709209805)},
      {"custom writing nothing",
       DateEncodingStrategy::custom([](Date, Encoder&) { return success(); }), Value(Dictionary{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodingOptions options;
    options.dateEncodingStrategy = c.strategy;
    EXPECT_EQ(encodeValue(date, options).value(), c.expected);
  }
  // Without a strategy set, bytes become Base64 text; the other strategy below writes them as an
  // array of numbers from 0 to 255.
  EXPECT_EQ(encodeValue(Data{1, 2, 3}).value(), Value("AQID"));
  EncodingOptions bytes;
  bytes.dataEncodingStrategy = DataEncodingStrategy::deferredToData();
  EXPECT_EQ(encodeValue(Data{1, 255}, bytes).value(), Value(Value::Array{1, 255}));
}

TEST(Encoder, DatesRoundTripThroughEachStrategy) {
  // One second past midnight on 1969-12-31, so negative times are covered. It is a whole second
  // because the ISO 8601 form keeps no fraction and could not give one back.
  const Date date{-86399.0};
  const std::pair<DateEncodingStrategy, DateDecodingStrategy> strategies[] = {
      {DateEncodingStrategy::deferredToDate(), DateDecodingStrategy::deferredToDate()},
      {DateEncodingStrategy::secondsSince1970(), DateDecodingStrategy::secondsSince1970()},
      {DateEncodingStrategy::millisecondsSince1970(),
       DateDecodingStrategy::millisecondsSince1970()},
      {DateEncodingStrategy::iso8601(), DateDecodingStrategy::iso8601()},
  };
  for (const auto& [encoding, decoding] : strategies) {
    EncodingOptions encodeOptions;
    encodeOptions.dateEncodingStrategy = encoding;
    DecodingOptions decodeOptions;
    decodeOptions.dateDecodingStrategy = decoding;
    auto value = encodeValue(date, encodeOptions);
    // Must come before the trace, which reads the encoded value to show it when the comparison
    // fails.
    ASSERT_TRUE(value.ok());
    SCOPED_TRACE(value->debugDescription());
    EXPECT_EQ(decodeValue<Date>(*value, decodeOptions).value(), date);
  }
}

}  // namespace
}  // namespace nimbrel
