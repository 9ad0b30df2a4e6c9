/*
 * Runs JSON text through a decoder and an encoder that both use the fractional-second ISO 8601
 * date strategy. The cases cover a full round trip, offsets turned into GMT, text the strategy
 * refuses, a value of the wrong JSON type, and the formatter object that both sides share. Dates
 * are compared as seconds since 1970 with the milliseconds as the fraction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Coding/DecodingError.h"
#include "Errors/NimbrelError.h"
#include "Formatters/JSONDecoder+ISO8601.h"
#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"

namespace nimbrel {
namespace {

struct Event {
  std::string name;
  Date at;

  static Result<Event> decode(const Decoder& decoder) {
    Event event;
    return decoder.fields().read("name", event.name).read("at", event.at).result(event);
  }
  // Writes name before at because the round trip compares the output with the input text character
  // by character.
  Result<void> encode(Encoder& encoder) const {
    return encoder.fields().write("name", name).write("at", at).result();
  }
};

JSONDecoder decoder() {
  JSONDecoder made;
  made.dateDecodingStrategy = JSONDecoderAdditions::iso8601WithFractionalSeconds();
  return made;
}

JSONEncoder encoder() {
  JSONEncoder made;
  made.dateEncodingStrategy = JSONEncoderAdditions::iso8601WithFractionalSeconds();
  return made;
}

TEST(ISO8601WithFractionalSeconds, DecodesAndEncodesTheSameText) {
  const std::string json = R"({"name":"launch","at":"2024-01-02T03:04:05.678Z"})";
  const auto event = decoder().decode<Event>(json);
  ASSERT_TRUE(event.ok()) << event.error().debugDescription();
  // 1704067200 is the start of 2024 in GMT; one day (86400) and 03:04:05 (11045) more give
  // 1704164645.
  EXPECT_EQ(event->at, Date{1704164645.678});

  const auto written = encoder().encode(*event);
  ASSERT_TRUE(written.ok()) << written.error().debugDescription();
  EXPECT_EQ(*written, json);
}

TEST(ISO8601WithFractionalSeconds, OffsetsAreReadAndGMTIsWritten) {
  const auto date = decoder().decode<Date>(R"("2024-01-02T05:04:05.5+02:00")");
  ASSERT_TRUE(date.ok());
  // 05:04:05.5 at +02:00 is 03:04:05.5 GMT. The offset is not kept, and the fraction is written
  // with three digits, so .5 comes back as .500.
  EXPECT_EQ(*date, Date{1704164645.5});
  EXPECT_EQ(*encoder().encode(*date), R"("2024-01-02T03:04:05.500Z")");
}

TEST(ISO8601WithFractionalSeconds, TextWithoutTheFormFailsWithANimbrelError) {
  // The first text is a valid date that only lacks the fraction.
  for (const char* text : {"2024-01-02T03:04:05Z", "yesterday", ""}) {
    SCOPED_TRACE(text);
    const auto date = decoder().decode<Date>("\"" + std::string(text) + "\"");
    ASSERT_FALSE(date.ok());
    const auto* error = date.error().as<NimbrelError>();
    ASSERT_NE(error, nullptr) << date.error().debugDescription();
    EXPECT_EQ(error->errorDescription(), "Invalid date format: " + std::string(text));
    EXPECT_NE(error->location().find("JSONDecoder+ISO8601.cpp"), std::string::npos);
    EXPECT_NE(error->location().find("iso8601WithFractionalSeconds"), std::string::npos);
  }
}

TEST(ISO8601WithFractionalSeconds, ANonStringIsTheDecodersTypeMismatch) {
  // The number is the same instant as in the round trip, yet it is not taken as seconds.
  const auto event = decoder().decode<Event>(R"({"name":"launch","at":1704164645.678})");
  ASSERT_FALSE(event.ok());
  const auto* error = event.error().as<DecodingError>();
  ASSERT_NE(error, nullptr) << event.error().debugDescription();
  EXPECT_EQ(error->kind(), DecodingError::Kind::typeMismatch);
}

TEST(ISO8601WithFractionalSeconds, BothSidesShareOneFormatter) {
  // Compares addresses, so two equal formatters would not pass.
  EXPECT_EQ(&JSONDecoderAdditions::iso8601Formatter(), &JSONEncoderAdditions::iso8601Formatter());
  EXPECT_EQ(JSONDecoderAdditions::iso8601Formatter().stringFrom(Date{1704164645.678}),
            "2024-01-02T03:04:05.678Z");
}

}  // namespace
}  // namespace nimbrel
