/*
 * Checks the writer that produces a value's description while keeping just a limited start of it.
 * The reference is the full text from description(), cut to the same length, so the tests compare
 * two ways of producing one text. A flag chooses between counting the whole length and allowing an
 * early stop. A filter can replace dictionary entries by key, and the replacements must appear in
 * the kept text and in the count alike.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Foundation/ValueDescription.h"

namespace nimbrel {
namespace {

// Values whose descriptions hold every kind, escape and separator.
std::vector<Value> describedValues() {
  // Forty entries make one description much longer than the small limits below, so the cut falls
  // in the middle of nested content.
  Value::Array list;
  for (int i = 0; i < 40; ++i)
    list.push_back(Dictionary{{"id", i}, {"title", "Item " + std::to_string(i)}});
  return {
      Value(Dictionary{}),
      Value(Value::Array{}),
      Value("bare \"text\"\n"),
      Value(Dictionary{{"q", "say \"hi\"\n\t\\ \r"}, {"c", std::string("\x01\x1f\x7f\0z", 5)}}),
      Value(Dictionary{{"k\xc3\xa9y", "caf\xc3\xa9 \xe2\x82\xac"}, {"", ""}}),
      Value(Value::Array{nullptr, true, false, 0, -7, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max(), 2.5, -0.0, std::nan(""), 1e300,
                         Data{1, 2, 3}, Date{86400.5}}),
      Value(Dictionary{{"nested", Dictionary{{"list", Value::Array{Dictionary{}, Value::Array{}}}}},
                       {"items", Value(std::move(list))}}),
  };
}

TEST(DescriptionWriter, KeepsTheStartOfTheDescriptionAndCountsTheWhole) {
  for (const Value& value : describedValues()) {
    const std::string whole = value.description();
    SCOPED_TRACE(whole.substr(0, 60));
    // Limits around the full length matter most. The "<" written first makes the total
    // whole.size() + 1, so a limit of whole.size() loses one character and the next one fits
    // exactly. The shortest description is "[]", so subtracting 1 cannot wrap around.
    for (const std::size_t keep :
         {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{33}, whole.size() - 1,
          whole.size(), whole.size() + 1, std::string::npos}) {
      SCOPED_TRACE(keep);
      DescriptionWriter counting(keep, true);
      counting.append("<");
      counting.appendDescription(value);
      const std::string expected = ("<" + whole).substr(0, keep);
      EXPECT_EQ(counting.kept(), expected);
      EXPECT_EQ(counting.size(), whole.size() + 1);
      // A text exactly as long as the limit does not count as longer.
      EXPECT_EQ(counting.isLongerThanKept(), whole.size() + 1 > keep);

      // Without counting, the walk may stop early; the kept start and
      // whether the text is longer are the same.
      DescriptionWriter stopping(keep, false);
      stopping.append("<");
      stopping.appendDescription(value);
      // size() is not compared for this writer, since an early stop leaves the total unknown.
      EXPECT_EQ(stopping.kept(), expected);
      EXPECT_EQ(stopping.isLongerThanKept(), whole.size() + 1 > keep);
    }
  }
}

TEST(DescriptionWriter, DictionariesAndArraysDescribeAsTheirValuesDo) {
  const Dictionary dictionary{{"a", Value::Array{1, "x"}}, {"b", Dictionary{{"c", nullptr}}}};
  const Value::Array array{Value(dictionary), "y"};
  DescriptionWriter ofDictionary(std::string::npos, true);
  ofDictionary.appendDescription(dictionary);
  EXPECT_EQ(ofDictionary.kept(), dictionary.description());
  DescriptionWriter ofArray(std::string::npos, true);
  ofArray.appendDescription(array);
  EXPECT_EQ(ofArray.kept(), arrayDescription(array));
}

// Shows "<k at depth>" for every entry named "k".
class NamedKeyFilter final : public DescriptionFilter {
 public:
  // An empty result leaves the entry as it is. A returned value is described in place of the
  // original, so a string appears in quotes.
  std::optional<Value> shownValue(std::string_view key, const Value&,
                                  std::size_t depth) const override {
    if (key != "k") return std::nullopt;
    return Value("<k at " + std::to_string(depth) + ">");
  }
};

TEST(DescriptionWriter, ShowsTheFilterValuesInPlaceAtEveryDepthAndCountsThem) {
  const NamedKeyFilter filter;
  const Value value(Dictionary{
      {"k", Dictionary{{"k", "inner, never filtered"}}},
      {"list", Value::Array{Dictionary{{"k", 1}, {"other", 2}}}},
      {"other", Dictionary{{"k", "deeper"}}},
  });
  // Depth counts the containers around the entry's own dictionary. The outer dictionary is at 0,
  // the one under "other" at 1, and the one in the list at 2, because the array adds a level. The
  // inner "k" of the first entry never appears, as its parent was replaced whole.
  const std::string expected =
      R"(["k": "<k at 0>", "list": [["k": "<k at 2>", "other": 2]], "other": ["k": "<k at 1>"]])";
  for (const std::size_t keep : {std::size_t{10}, std::string::npos}) {
    SCOPED_TRACE(keep);
    DescriptionWriter writer(keep, true);
    writer.appendDescription(value, &filter);
    EXPECT_EQ(writer.kept(), expected.substr(0, keep));
    // The count covers the replaced text, and is the same whether 10 characters or all of them are
    // kept.
    EXPECT_EQ(writer.size(), expected.size());
  }
}

}  // namespace
}  // namespace nimbrel
