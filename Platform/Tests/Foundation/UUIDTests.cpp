/*
 * Checks the text form of a UUID and the bits of random ones. Writing gives upper case, parsing
 * takes either case but requires the dashed layout, and random identifiers must survive a trip
 * through both.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Foundation/UUID.h"

namespace nimbrel {
namespace {

TEST(UUID, TextIsUpperCaseInDashedGroupsAndReadsBack) {
  UUID id;
  // Multiplying by 17 repeats the hex digit: byte 1 is 0x11 and byte 15 is 0xFF, so a misplaced
  // byte is easy to spot in the text.
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>(i * 17);
  const std::string text = id.uuidString();
  EXPECT_EQ(text, "00112233-4455-6677-8899-AABBCCDDEEFF");
  EXPECT_EQ(UUID::parse(text), id);
  EXPECT_EQ(UUID::parse("00112233-4455-6677-8899-aabbccddeeff"), id);
}

TEST(UUID, ParseRejectsAnyOtherForm) {
  for (const char* bad : {
           "",
           "00112233445566778899AABBCCDDEEFF",        // no dashes
           "{00112233-4455-6677-8899-AABBCCDDEEFF}",  // braces
           "00112233-4455-6677-8899-AABBCCDDEEF",     // short
           "00112233-4455-6677-8899-AABBCCDDEEFF0",   // long
           "0011223-34455-6677-8899-AABBCCDDEEFF",    // dash misplaced
           "00112233-4455-6677-8899-AABBCCDDEEFG",    // not a digit
           "00112233_4455_6677_8899_AABBCCDDEEFF",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UUID::parse(bad).has_value());
  }
}

TEST(UUID, RandomIdentifiersAreVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const UUID id = UUID::random();
    // The version is the high half of byte 6. The variant is the top two bits of byte 8, which
    // must be 10.
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
    EXPECT_EQ(UUID::parse(id.uuidString()), id);
    seen.insert(id.uuidString());
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace nimbrel
