#include <gtest/gtest.h>

#include "Extensions/NSAttributedString+Additions.h"

namespace nimbrel {
namespace {

TEST(NSAttributedStringTest, FullRangeCoversTheWholeTextInBytes) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0}, {"plain", 5}, {"grüße", 7}, {"👍🏽 ok", 11}};
  for (const auto& [text, length] : cases) {
    SCOPED_TRACE(text);
    NSAttributedString attributed{text, {}};
    EXPECT_EQ(attributed.fullRange(), (TextRange{0, length}));
  }
}

}  // namespace
}  // namespace nimbrel
