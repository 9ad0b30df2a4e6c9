/*
 * Runs tables of byte strings through the validator and the repairer, and ties the two together by
 * requiring that repaired text passes validation.
 */
#include <gtest/gtest.h>

#include <string>

#include "Foundation/UTF8.h"

namespace nimbrel {
namespace {

TEST(IsValidUTF8, AcceptsWellFormedTextAndRefusesEveryMalformedKind) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ascii with NUL", std::string("a\0b", 3), true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte, highest", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated at end", "abc\xE2\x82", false},
      {"invalid byte", "\xFF", false},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the raw bytes of a malformed string say little in a test log.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
    // A long valid prefix takes the vectorised path before the fault.
    EXPECT_EQ(isValidUTF8(std::string(100, 'x') + c.bytes), c.valid);
  }
  // A null pointer with length zero counts as valid empty text.
  EXPECT_TRUE(isValidUTF8(nullptr, 0));
}

// A subpart is the longest start of a sequence that could still have become well formed. E2 82
// before "z" is one such start and gives one replacement. In ED A0 80 the lead ED allows only 80
// to 9F next, so ED stands alone and A0 and 80 follow as two more, three in total.
TEST(RepairingUTF8, EachMaximalIllFormedSubpartBecomesOneReplacement) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string repaired;
  };
  // U+FFFD, the replacement character, in its three UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"valid text unchanged", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + r + "z"},
      {"two continuations are two subparts", "\x80\x80", r + r},
      {"truncated four-byte at end", "ab\xF0\x9F\x98", "ab" + r},
      {"truncated sequence before ASCII", "\xE2\x82z", r + "z"},
      {"overlong lead", "\xC0\xAF", r + r},
      {"surrogate: lead alone, then two continuations", "\xED\xA0\x80", r + r + r},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"invalid byte between valid ones", "\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + r + "\xC3\xA9"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repairingUTF8(c.bytes), c.repaired);
    EXPECT_TRUE(isValidUTF8(repairingUTF8(c.bytes)));
  }
}

}  // namespace
}  // namespace nimbrel
