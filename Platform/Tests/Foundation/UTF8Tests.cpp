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
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
    // A long valid prefix takes the vectorised path before the fault.
    EXPECT_EQ(isValidUTF8(std::string(100, 'x') + c.bytes), c.valid);
  }
  EXPECT_TRUE(isValidUTF8(nullptr, 0));
}

}  // namespace
}  // namespace nimbrel
