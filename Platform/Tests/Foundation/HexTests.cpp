/*
 * Checks conversion between bytes and hexadecimal text in both directions. Fixed examples pin down
 * the digits and the rejected input, and a round trip over all 256 byte values ties the two
 * directions together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Foundation/Hex.h"

namespace nimbrel {
namespace {

TEST(Hex, WritesEachByteAsTwoDigitsInEitherCase) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hexString(bytes), "000fa5ff");
  EXPECT_EQ(hexString(bytes, HexCase::upper), "000FA5FF");
  EXPECT_EQ(hexString({}), "");
  std::string out = "%";
  // Appending keeps what the string already holds, as percent encoding needs.
  appendHexByte(out, 0x2f, HexCase::upper);
  EXPECT_EQ(out, "%2F");
}

TEST(Hex, ReadsDigitsOfEitherCaseAndRejectsOthers) {
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('a'), 10);
  EXPECT_EQ(hexDigitValue('F'), 15);
  // Includes the ASCII neighbours of the digit ranges, such as '/' before '0' and ':' after '9',
  // where an off-by-one comparison would show.
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_EQ(hexDigitValue(c), -1);
  }
  EXPECT_EQ(bytesFromHex("00fFa5"), (std::vector<std::uint8_t>{0x00, 0xff, 0xa5}));
  EXPECT_EQ(bytesFromHex(""), std::vector<std::uint8_t>{});
  // An odd length, a space or a "0x" prefix makes the whole text invalid; no partial bytes are
  // returned.
  for (const char* bad : {"0", "abc", "0g", "x1", " 01", "0x01"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(bytesFromHex(bad).has_value());
  }
}

TEST(Hex, EveryByteRoundTripsInBothCases) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(bytesFromHex(hexString(all)), all);
  EXPECT_EQ(bytesFromHex(hexString(all, HexCase::upper)), all);
}

}  // namespace
}  // namespace nimbrel
