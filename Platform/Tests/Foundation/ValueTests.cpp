/*
 * Checks how values are described as text, compared and stored in dictionaries. Descriptions are
 * compared with exact strings, since the layout, escapes and number format are all part of the
 * result. The remaining tests keep the kinds of value distinct and show that a dictionary holds
 * its entries in insertion order, which the descriptions rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Foundation/Value.h"

namespace nimbrel {
namespace {

TEST(ValueDescription, MatchesTheLogTextForm) {
  struct Case {
    Value value;
    std::string expected;
  };
  // Strings are quoted and escaped inside containers but shown bare on their own. Keys keep
  // insertion order, so "b" comes before "a". The date is one day and half a second after the
  // epoch, and the fraction is not shown.
  const Case cases[] = {
      {Dictionary{{"count", 3}}, R"(["count": 3])"},
      {Dictionary{}, "[:]"},
      {Value::Array{}, "[]"},
      {Dictionary{{"b", "x"}, {"a", true}}, R"(["b": "x", "a": true])"},
      {Value::Array{1, 2.5, "s", nullptr}, R"([1, 2.5, "s", <null>])"},
      {Dictionary{{"q", "say \"hi\"\n"}}, R"(["q": "say \"hi\"\n"])"},
      {Dictionary{{"nested", Dictionary{{"list", Value::Array{false}}}}},
       R"(["nested": ["list": [false]]])"},
      {Value("bare"), "bare"},
      {Value(Data{1, 2, 3}), "3 bytes"},
      {Value(Date{86400.5}), "1970-01-02 00:00:00 +0000"},
      // Beyond the calendar's years (a peer's timestamp can say anything).
      {Value(Date{9.2233720368547758e18}), "9.223372036854776e+18 s since 1970"},
      {Value(Date{-1e17}), "-1e+17 s since 1970"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.value.description(), c.expected);
  }
}

TEST(ValueDescription, DoublesUseTheShortestRoundTripText) {
  struct Case {
    double value;
    const char* expected;
  };
  // A whole double keeps ".0" so that it does not read as an integer. The last literal is 2^53 +
  // 1, which a double cannot hold, so it is rounded to 9007199254740992.
  const Case cases[] = {
      {3.0, "3.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e20, "1e+20"},
      {1.5e-7, "1.5e-07"},
      {0.0001, "0.0001"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "nan"},
      {9007199254740993.0, "9007199254740992.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(doubleDescription(c.value), c.expected);
  }
}

TEST(Value, KeepsIntegersDoublesAndBooleansApart) {
  EXPECT_NE(Value(1), Value(true));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(1).integerValue(), 1);
  // The typed accessors do not convert: the integer 1 has no boolean and no double value.
  // numberValue is the one here that accepts it as a double.
  EXPECT_FALSE(Value(1).boolValue().has_value());
  EXPECT_FALSE(Value(1).doubleValue().has_value());
  EXPECT_EQ(Value(1).numberValue(), 1.0);
}

TEST(Dictionary, SetReplacesInPlaceAndKeepsInsertionOrder) {
  Dictionary d{{"z", 1}, {"a", 2}};
  // Replacing "z" leaves it at index 0, while the new key "m" goes to the end, at index 2.
  d.set("z", 3);
  d.set("m", 4);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d.entries()[0].first, "z");
  EXPECT_EQ(*d.find("z"), Value(3));
  EXPECT_EQ(d.entries()[2].first, "m");
  // The result tells whether the key was present, so a second erase gives false.
  EXPECT_TRUE(d.erase("a"));
  EXPECT_FALSE(d.erase("a"));
  EXPECT_EQ(Value(d).description(), R"(["z": 3, "m": 4])");
}

}  // namespace
}  // namespace nimbrel
