/*
 * Checks the MessagePack codec by encoding and decoding small values under two contrasting formats
 * and comparing exact bytes and error codes. Wire data is spelled out by hand, so a mistake shared
 * by encoder and decoder cannot cancel itself out. Failed results pass through codecCode, which
 * reduces an error to a number the tests can compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "MessagePack/MessagePackCodec.h"

namespace nimbrel {
namespace {

// Takes ints so that values such as 0xcb and characters such as 'k' fit in one braced list; each
// is then narrowed to one byte.
Data bytes(std::initializer_list<int> values) {
  Data out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Gives -1 for an error of another type, so a comparison can fail without dereferencing null.
std::int64_t codecCode(const Error& error) {
  const auto* codec = error.as<MessagePackError>();
  return codec != nullptr ? codec->code() : -1;
}

const MessagePackFormat kShortest{.dates = MessagePackFormat::Dates::timestamp,
                                  .integralRealsAsIntegers = true,
                                  .maximumDepth = std::nullopt,
                                  .parserDepthLimit = 256,
                                  .refuseDuplicateKeys = true};
// Differs from kShortest in every field. Nesting meets maximumDepth 2 well before parserDepthLimit
// 8.
const MessagePackFormat kExact{.dates = MessagePackFormat::Dates::float64Extension,
                               .integralRealsAsIntegers = false,
                               .maximumDepth = 2,
                               .parserDepthLimit = 8,
                               .refuseDuplicateKeys = false};

TEST(MessagePackCodec, FormatChoicesDecideTheBytes) {
  struct Case {
    const char* name;
    const MessagePackFormat* format;
    Value value;
    Data expected;
  };
  const Case cases[] = {
      {"integral real, shortest", &kShortest, Value(1.0), bytes({0x01})},
      {"integral real, exact", &kExact, Value(1.0), bytes({0xcb, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0})},
      {"negative zero, exact", &kExact, Value(-0.0), bytes({0xcb, 0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"date as timestamp", &kShortest, Value(Date{1.0}), bytes({0xd6, 0xff, 0, 0, 0, 1})},
      {"date as double", &kExact, Value(Date{1.5}),
       bytes({0xd7, 0x01, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Data out;
    ASSERT_TRUE(appendMessagePack(out, c.value, *c.format));
    EXPECT_EQ(out, c.expected);
  }
  // The exact format reads back every bit of what it wrote.
  Data out;
  ASSERT_TRUE(appendMessagePack(out, Value(-0.0), kExact));
  auto decoded = decodeMessagePack(out.data(), out.size(), kExact);
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(decoded->doubleValue());
  // -0.0 == 0.0 is true, so comparing the values would not notice a lost sign.
  EXPECT_TRUE(std::signbit(*decoded->doubleValue()));
}

TEST(MessagePackCodec, RepeatedKeysAreRefusedOrTheLaterWins) {
  // 0x82 opens a map of two pairs and 0xa1 a one-byte string: k=1, then k=2.
  const Data repeated = bytes({0x82, 0xa1, 'k', 0x01, 0xa1, 'k', 0x02});
  auto refused = decodeMessagePack(repeated.data(), repeated.size(), kShortest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(codecCode(refused.error()), MessagePackError::invalid);

  auto merged = decodeMessagePack(repeated.data(), repeated.size(), kExact);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, Value(Dictionary{{"k", 2}}));
}

TEST(MessagePackCodec, DepthLimitHoldsBothWaysAndAFailedEncodeLeavesTheBuffer) {
  const Value deepest = Value::Array{Value::Array{1}};  // depth 2
  const Value tooDeep = Value::Array{deepest};
  // Starting with one byte in the buffer shows that encoding appends and that a refusal keeps what
  // was there.
  Data out = bytes({0xc0});
  ASSERT_TRUE(appendMessagePack(out, deepest, kExact));
  const Data kept = out;
  auto refused = appendMessagePack(out, tooDeep, kExact);
  ASSERT_FALSE(refused);
  EXPECT_EQ(codecCode(refused.error()), MessagePackError::notEncodable);
  EXPECT_EQ(out, kept);

  // Three nested one-item arrays (0x91): over maximumDepth 2, yet under the parser limit of 8.
  const Data nested = bytes({0x91, 0x91, 0x91, 0x01});
  auto decoded = decodeMessagePack(nested.data(), nested.size(), kExact);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(codecCode(decoded.error()), MessagePackError::invalid);
}

TEST(MessagePackCodec, DamagedInputIsInvalidNeverACrash) {
  // Among these, 0xa3 promises three bytes where one follows, 0xdd claims 4294967295 items with
  // none present, and 0xcf carries 2^64-1, which no int64 holds.
  const std::pair<const char*, Data> damaged[] = {
      {"empty", Data{}},
      {"truncated string", bytes({0xa3, 'a'})},
      {"trailing byte", bytes({0x01, 0x02})},
      {"never-used byte", bytes({0xc1})},
      {"array claiming 4G items", bytes({0xdd, 0xff, 0xff, 0xff, 0xff})},
      {"integer key", bytes({0x81, 0x01, 0x02})},
      {"unsigned beyond int64", bytes({0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"other extension", bytes({0xd4, 0x07, 0x01})},
  };
  for (const auto& [name, input] : damaged) {
    SCOPED_TRACE(name);
    for (const MessagePackFormat* format : {&kShortest, &kExact}) {
      auto decoded = decodeMessagePack(input.data(), input.size(), *format);
      ASSERT_FALSE(decoded);
      EXPECT_EQ(codecCode(decoded.error()), MessagePackError::invalid);
    }
  }
}

}  // namespace
}  // namespace nimbrel
