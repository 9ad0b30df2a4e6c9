/*
 * Checks that address validation accepts a text only when all of it is one address, and that the
 * built-in samples are distinct, valid and the only source of random addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "LinkDetection/Email.h"

namespace nimbrel {
namespace {

TEST(EmailTest, TheWholeTextMustBeOneAddress) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"jane.doe@example.com", true},
      {"J_D+tag%x-y@mail.Example-Site.co.uk", true},
      {"a@b.cd", true},
      {"a@b.c", false},  // a one-letter top-level domain
      {" a@b.cd", false},
      {"a@b.cd ", false},
      {"a@b.cd\n", false},
      {"a@b.cd\r\n", false},
      {"\na@b.cd", false},
      {"a@b.cd x@y.zz", false},
      {"a b@example.com", false},
      {"@example.com", false},
      {"jane@", false},
      {"jane@example", false},
      {"jane@example.c0m", false},
      {"jané@example.com", false},
      {std::string("a@b.cd\0", 7), false},
      {"a@b." + std::string(64, 'x'), true},
      {"a@b." + std::string(65, 'x'), false},  // a top-level domain of 65 letters
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Email::isValid(c.text), c.valid);
  }
}

TEST(EmailTest, RandomDrawsValidSamples) {
  std::set<std::string_view> distinct(Email::samples().begin(), Email::samples().end());
  // The set drops duplicates, so a size of nine means nine different samples.
  EXPECT_EQ(distinct.size(), 9u);
  for (const auto sample : Email::samples()) {
    SCOPED_TRACE(sample);
    EXPECT_TRUE(Email::isValid(sample));
  }
  for (int draw = 0; draw < 50; ++draw) {
    const std::string_view address = Email::random();
    EXPECT_TRUE(distinct.count(address) == 1) << address;
  }
}

}  // namespace
}  // namespace nimbrel
