/*
 * Pins which texts `parseInt64` and `parseDouble` accept: the whole text must be one number with
 * at most one sign, and spaces are refused. They differ when a value is out of range, where the
 * integer parser gives nothing and the double parser gives infinity or zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Formats/NumberText.h"

namespace nimbrel {
namespace {

TEST(NumberTextTest, Int64) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The minimum's magnitude is one above the maximum, so it cannot be read as a positive number
  // and then negated.
  const Case cases[] = {
      {"0", 0},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"\xef\xbc\x91", std::nullopt},  // a full-width digit one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInt64(c.text), c.value);
  }
}

TEST(NumberTextTest, Double) {
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // The decimal point needs digits on one side only, but an exponent needs its own digits.
  const Case cases[] = {
      {"1.5", 1.5},
      {"+1.5", 1.5},
      {"-.5", -0.5},
      {"5.", 5.0},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"1e400", infinity},
      {"-1e400", -infinity},
      {"1e-400", 0},
      {"INF", infinity},
      {"-infinity", -infinity},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDouble(c.text), c.value);
  }
  // NaN is not equal to itself, so it cannot be a row of the table.
  const std::optional<double> nan = parseDouble("nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace nimbrel
