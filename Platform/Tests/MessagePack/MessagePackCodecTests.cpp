/*
 * Checks the MessagePack encoder and decoder under two opposed formats, one that shortens and
 * refuses repeated keys and one that keeps reals exact and merges them. Values go through
 * appendMessagePack, which adds to a caller's buffer, and the bytes are compared with a literal or
 * passed to decodeMessagePack with the same format. Other cases start from handmade bytes that the
 * decoder has to refuse, and codecCode turns the resulting error into a number to compare. One
 * case also measures the process's peak memory, so what ran earlier in the process affects its
 * baseline.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "MessagePack/MessagePackCodec.h"

namespace nimbrel {
namespace {

Data bytes(std::initializer_list<int> values) {
  Data out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// An error of another type gives -1 instead of a null dereference, so the comparison in the test
// fails with a readable number.
std::int64_t codecCode(const Error& error) {
  const auto* codec = error.as<MessagePackError>();
  return codec != nullptr ? codec->code() : -1;
}

// The most memory this process has held at once.
long peakResidentKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports this in kilobytes. It is a high-water mark that does not fall when memory is
  // freed, so a difference between two readings shows only growth beyond the earlier peak.
  return usage.ru_maxrss;
}

const MessagePackFormat kShortest{.dates = MessagePackFormat::Dates::timestamp,
                                  .integralRealsAsIntegers = true,
                                  .maximumDepth = std::nullopt,
                                  .parserDepthLimit = 256,
                                  .refuseDuplicateKeys = true};
// The two depth settings differ on purpose: with maximumDepth 2 below parserDepthLimit 8, input of
// depth 3 meets the first limit and not the second.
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
  // Value(1.0) shows the choice: one byte 0x01 when integral reals may become integers, nine bytes
  // (0xcb and the big-endian double) when they may not.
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
  // The sign bit is read directly because -0.0 == 0.0 holds, so an equality check would pass even
  // if the sign were lost.
  EXPECT_TRUE(std::signbit(*decoded->doubleValue()));
}

TEST(MessagePackCodec, RepeatedKeysAreRefusedOrTheLaterWins) {
  // A map header for two entries, then the key "k" with 1 and the key "k" again with 2. Merging
  // must therefore give 2.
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
  // The buffer starts with a byte that is already there, so the test also covers appending after
  // earlier content.
  Data out = bytes({0xc0});
  ASSERT_TRUE(appendMessagePack(out, deepest, kExact));
  // Holds the first byte and the successful encoding. The failing call may write part of its value
  // before it meets the limit, and none of that may remain.
  const Data kept = out;
  auto refused = appendMessagePack(out, tooDeep, kExact);
  ASSERT_FALSE(refused);
  EXPECT_EQ(codecCode(refused.error()), MessagePackError::notEncodable);
  EXPECT_EQ(out, kept);

  // Three one-element arrays around the integer 1, which is one level more than kExact allows.
  const Data nested = bytes({0x91, 0x91, 0x91, 0x01});
  auto decoded = decodeMessagePack(nested.data(), nested.size(), kExact);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(codecCode(decoded.error()), MessagePackError::invalid);
}

TEST(MessagePackCodec, DamagedInputIsInvalidNeverACrash) {
  // Each input must end in the codec's own invalid error under both formats. The 4G case has a
  // five-byte header claiming 4294967295 elements with no bytes behind it, so the count cannot be
  // taken on trust.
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

TEST(MessagePackCodec, EveryFormRoundTripsAndEveryCutOfItIsRefused) {
  // A value holding every form the reader knows: small and wide integers of
  // both signs, reals, long strings and data, dates, and maps past the size
  // at which repeated keys are looked up by hashing.
  Dictionary wide;
  // The values run from -20000000 at i = 0 to 19000117 at i = 39, so the wide map holds integers
  // of both signs.
  for (int i = 0; i < 40; ++i) wide.set("key " + std::to_string(i), i * 1000003 - 20'000'000);
  const Value value(Dictionary{
      {"integers",
       Value::Array{
           0,      127,    128,         255,         256,
           65535,  65536,  4294967295,  4294967296,  std::numeric_limits<std::int64_t>::max(),
           -1,     -32,    -33,         -128,        -129,
           -32768, -32769, -2147483648, -2147483649, std::numeric_limits<std::int64_t>::min()}},
      {"reals", Value::Array{0.5, -1e300}},
      {"texts",
       Value::Array{"", std::string(31, 'a'), std::string(300, 'b'), std::string(70000, 'c')}},
      {"data", Value::Array{Data{}, Data(300, 7), Data(70000, 9)}},
      {"dates", Value::Array{Date{1.0}, Date{1.25}, Date{-1.5}, Date{1e11}}},
      {"nested", Value::Array{Dictionary{}, Value::Array{}, nullptr, true, false}},
      {"wide", Value(wide)},
  });
  for (const MessagePackFormat* format : {&kShortest, &kExact}) {
    SCOPED_TRACE(format == &kShortest ? "shortest" : "exact");
    // The value is a map of arrays that hold further containers, so kExact's limit of 2 would get
    // in the way. Only that limit is lifted; the other choices of the format stay under test.
    const MessagePackFormat deepEnough = [&] {
      MessagePackFormat copy = *format;
      copy.maximumDepth = std::nullopt;
      return copy;
    }();
    Data out;
    ASSERT_TRUE(appendMessagePack(out, value, deepEnough));
    auto decoded = decodeMessagePack(out.data(), out.size(), deepEnough);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, value);
    // Tries each prefix up to 64 bytes, where the cut goes 0, 1, 2 and so on, then strides of 997
    // (64, 1061, 2058). The encoding is over 140000 bytes long, and decoding it at each length
    // would be slow. The full length is left out because it is valid.
    for (std::size_t cut = 0; cut < out.size(); cut += cut < 64 ? 1 : 997) {
      auto shorter = decodeMessagePack(out.data(), cut, deepEnough);
      ASSERT_FALSE(shorter) << cut;
      EXPECT_EQ(codecCode(shorter.error()), MessagePackError::invalid);
    }
  }
}

// Headers nested to the depth limit, each claiming about every byte left,
// padded with nils: each claim passes its check against the bytes left, so
// a reader making room for every claimed element before reading any would
// ask for hundreds of megabytes before finding the input short.
TEST(MessagePackCodec, NestedClaimsOfEveryByteLeftAreRefusedAsShort) {
  constexpr std::uint32_t kPadding = 64 * 1024;
  for (const std::uint8_t header : {std::uint8_t{0xdd}, std::uint8_t{0xdf}}) {
    SCOPED_TRACE(header == 0xdd ? "arrays" : "maps");
    Data input;
    for (int level = 0; level < 200; ++level) {
      input.push_back(header);
      // A map entry takes at least two bytes, a key and a value, so 32768 entries are the most
      // that 65536 bytes could hold.
      const std::uint32_t claimed = header == 0xdd ? kPadding : kPadding / 2;
      // Writes the 32-bit count with its highest byte first, as MessagePack requires: 65536
      // becomes 00 01 00 00.
      for (int shift = 24; shift >= 0; shift -= 8) {
        input.push_back(static_cast<std::uint8_t>(claimed >> shift));
      }
      // A map's key before the next level.
      if (header == 0xdf) input.insert(input.end(), {0xa1, 'k'});
    }
    // The innermost array can use up all 65536 nils, which leaves the array around it with one
    // element read and none of the other 65535.
    input.insert(input.end(), kPadding, 0xc0);
    MessagePackFormat deep = kShortest;
    // Stays above the 200 levels built here, so the depth limit is not what refuses the input.
    deep.parserDepthLimit = 256;
    const long peakBefore = peakResidentKilobytes();
    auto decoded = decodeMessagePack(input.data(), input.size(), deep);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(codecCode(decoded.error()), MessagePackError::invalid);
    // Room made for every claim took about 500 MB here.
    EXPECT_LT(peakResidentKilobytes() - peakBefore, 64 * 1024);
  }
}

TEST(MessagePackCodec, RepeatedKeysOfLargeMapsAreRefusedOrTheLaterWinsInPlace) {
  Data map = bytes({0xde, 0x00, 20});
  for (int i = 0; i < 20; ++i) {
    map.push_back(0xa2);
    map.push_back('k');
    // The last entry, i = 19, takes the letter 'a' + 3 and so repeats the key "kd" first written
    // at i = 3. The other keys run from "ka" to "ks" without repeats.
    map.push_back(static_cast<std::uint8_t>('a' + (i == 19 ? 3 : i)));
    map.push_back(static_cast<std::uint8_t>(i));
  }
  auto refused = decodeMessagePack(map.data(), map.size(), kShortest);
  ASSERT_FALSE(refused);
  EXPECT_EQ(codecCode(refused.error()), MessagePackError::invalid);
  auto merged = decodeMessagePack(map.data(), map.size(), kExact);
  ASSERT_TRUE(merged);
  const Dictionary* entries = merged->dictionaryValue();
  ASSERT_NE(entries, nullptr);
  // Twenty entries with one repeat leave 19. The later value 19 replaces the 3 written first, but
  // the key keeps its place at index 3.
  ASSERT_EQ(entries->size(), 19u);
  EXPECT_EQ(entries->entries()[3], (Dictionary::Entry{"kd", 19}));
}

}  // namespace
}  // namespace nimbrel
