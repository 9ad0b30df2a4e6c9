/*
 * Takes typed records through JSON text and back, and checks what callers see when a step fails.
 * Decoding parses the text first and then fills the record, so a syntax fault is reported with an
 * empty coding path, while a bad field is reported with the path that leads to it. Strategies are
 * set on the encoder and decoder separately and have to match for a date to survive the trip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"
#include "JSON/JSONSyntaxError.h"
#include "Platform/Tests/Coding/CodingFixtures.h"

namespace nimbrel {
namespace {

using testing::decodingErrorOf;
using testing::encodingErrorOf;
using testing::Item;
using testing::Order;

TEST(JSONCoding, ARecordWithOptionalFieldsDecodesAndEncodesBack) {
  // The three items cover a label that is present, one that is null and one that is missing; the
  // last two both decode to an empty optional.
  const std::string json =
      R"({"name":"first","items":[{"id":1,"label":"a"},{"id":2,"label":null},{"id":3}],"placed":0})";
  auto order = JSONDecoder().decode<Order>(json);
  ASSERT_TRUE(order.ok()) << order.error().description();
  EXPECT_EQ(order->name, "first");
  ASSERT_EQ(order->items.size(), 3u);
  EXPECT_EQ(order->items[0].label, "a");
  EXPECT_EQ(order->items[1].label, std::nullopt);
  // A plain number counts seconds from the reference date, not from 1970.
  EXPECT_EQ(order->placed, Date::fromReferenceDate(0));

  auto text = JSONEncoder().encode(*order);
  ASSERT_TRUE(text.ok());
  // Absent optionals are left out; the date writes as a double.
  EXPECT_EQ(*text,
            R"({"name":"first","items":[{"id":1,"label":"a"},{"id":2},{"id":3}],"placed":0.0})");
  // The text differs from the input, yet it must decode to an equal record.
  EXPECT_EQ(JSONDecoder().decode<Order>(*text).value(), *order);
}

TEST(JSONCoding, MalformedJSONIsDataCorruptedAtTheTop) {
  auto order = JSONDecoder().decode<Order>(std::string_view("{\"name\": }"));
  const auto* error = decodingErrorOf(order);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorDebugDescription(),
            "[DecodingError] Data corrupted: The given data was not valid JSON. at codingPath: ");
  // Offsets count from zero: the brace is 0, the quoted key 1 to 6, the colon 7, the space 8, and
  // the stray closing brace 9.
  EXPECT_EQ(error->context().underlyingError->as<JSONSyntaxError>()->offset(), 9u);
}

TEST(JSONCoding, TheDecoderAcceptsTopLevelFragments) {
  EXPECT_EQ(JSONDecoder().decode<std::string>(std::string_view("\"1.2.3\"")).value(), "1.2.3");
  EXPECT_EQ(JSONDecoder().decode<int>(Data{'4', '2'}).value(), 42);
  // Slashes are escaped unless the caller turns that off.
  EXPECT_EQ(JSONEncoder().encode(std::string("a/b")).value(), R"("a\/b")");
}

TEST(JSONCoding, DecodingFailuresCarryTheFullPath) {
  // The second id is well-formed JSON but exceeds the 64-bit range, so it is read as the double
  // 3e+20 and fails only when an Int is asked of it.
  auto order = JSONDecoder().decode<Order>(
      std::string_view(R"({"name":"n","items":[{"id":1},{"id":300000000000000000000}]})"));
  const auto* error = decodingErrorOf(order);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->errorDebugDescription(),
            "[DecodingError] Data corrupted: Parsed JSON number <3e+20> does not fit in Int. at "
            "codingPath: items -> Index 1 -> id");
}

TEST(JSONCoding, StrategiesAndFormattingApply) {
  JSONEncoder encoder;
  encoder.dateEncodingStrategy = DateEncodingStrategy::iso8601();
  encoder.outputFormatting.prettyPrinted = true;
  encoder.outputFormatting.sortedKeys = true;
  // Here zero is the Unix epoch, as the expected ISO text shows. Sorting moves "items" ahead of
  // "name", which the record writes first.
  const Order order{"n", {{7, std::nullopt}}, Date{0}};
  auto text = encoder.encode(order);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({
  "items" : [
    {
      "id" : 7
    }
  ],
  "name" : "n",
  "placed" : "1970-01-01T00:00:00Z"
})");
  JSONDecoder decoder;
  decoder.dateDecodingStrategy = DateDecodingStrategy::iso8601();
  EXPECT_EQ(decoder.decode<Order>(*text).value(), order);
  // Without the matching strategy the date is a type mismatch.
  auto mismatched = JSONDecoder().decode<Order>(*text);
  EXPECT_EQ(decodingErrorOf(mismatched)->errorDebugDescription(),
            "[DecodingError] Type Double mismatch: Expected to decode Double but found a string "
            "instead. codingPath: placed");
}

TEST(JSONCoding, NonFiniteDoublesFailAtTheirPath) {
  auto text = JSONEncoder().encode(std::vector<double>{1, INFINITY});
  const auto* error = encodingErrorOf(text);
  ASSERT_NE(error, nullptr);
  // The infinity is the second element, so the path holds index 1.
  EXPECT_EQ(error->codingPath(), CodingPath{CodingKey::index(1)});
  EXPECT_EQ(error->context().debugDescription,
            "Unable to encode Double.infinity directly in JSON.");
}

}  // namespace
}  // namespace nimbrel
