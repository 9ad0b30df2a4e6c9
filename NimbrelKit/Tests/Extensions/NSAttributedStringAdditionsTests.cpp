#include <gtest/gtest.h>

#include "Extensions/NSAttributedString+Additions.h"

namespace nimbrel {
namespace {

TEST(NSAttributedStringTest, FullRangeCountsCharacters) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"plain", 5},
      {"grüße", 5},               // two-byte letters
      {"e\xCC\x81t\xC3\xA9", 3},  // a decomposed and a precomposed é
      {"👍🏽 ok", 4},         // an emoji with its skin tone is one
      {"🇩🇪🇫🇷", 2},                // two flags
  };
  for (const auto& [text, length] : cases) {
    SCOPED_TRACE(text);
    NSAttributedString attributed{text, {}};
    EXPECT_EQ(attributed.fullRange(), (NSAttributedString::Range{0, length}));
  }
}

}  // namespace
}  // namespace nimbrel
