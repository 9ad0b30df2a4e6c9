/*
 * Checks the fuzzy search of lists at two levels. `fuzzyMatch` is tested on single pairs of term
 * and text, for the positions it finds and the order of its scores. `ListFuzzyFilter` is then
 * tested on whole items, for which of them match, in what order, and which positions it reports. A
 * filter keeps state between calls, so some tests reuse one on purpose and compare it with a new
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "API/ListFuzzyFilter.h"

namespace nimbrel {
namespace {

using Positions = std::vector<std::uint32_t>;

TEST(FuzzyMatch, FindsCharactersInOrderWithTheirPositions) {
  struct Case {
    const char* term;
    const char* text;
    std::optional<Positions> positions;  // nothing: no match
  };
  // In the last case "a" already matches at 0, but the match is complete at 5 and is then narrowed
  // from its end, which leaves 4 and 5.
  const Case cases[] = {
      {"abc", "abc", Positions{0, 1, 2}},
      {"ABC", "xaxbxc", Positions{1, 3, 5}},
      {"lmn", "Lemon", Positions{0, 2, 4}},
      {"cb", "abc", std::nullopt},
      {"abcd", "abc", std::nullopt},
      {"", "abc", Positions{}},
      {"é", "CRÈME ÉCLAIR", Positions{6}},  // case folded beyond ASCII
      {"日茶", "日本茶", Positions{0, 2}},  // positions count characters, not bytes
      {"ÄB", "xäb", Positions{1, 2}},
      // The shortest window ending at the first complete match.
      {"ab", "a_a_ab", Positions{4, 5}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.term) + " in " + testCase.text);
    auto match = fuzzyMatch(testCase.term, testCase.text);
    ASSERT_EQ(match.has_value(), testCase.positions.has_value());
    if (match) {
      EXPECT_EQ(match->positions, *testCase.positions);
    }
  }
}

TEST(FuzzyMatch, ScoresAdjacentAndWordStartCharactersHigher) {
  const auto score = [](const char* term, const char* text) {
    auto match = fuzzyMatch(term, text);
    // No match becomes -1000, so a term that is wrongly not found on the left makes the comparison
    // fail.
    return match ? match->score : -1000;
  };
  EXPECT_GT(score("app", "apple"), score("app", "a pile of paper"));
  // In "git commit" both letters start a word; in "logic" neither does.
  EXPECT_GT(score("gc", "git commit"), score("gc", "logic"));
  EXPECT_GT(score("pear", "pear"), score("pear", "spear"));
}

std::vector<ListItem> fruits() {
  std::vector<ListItem> items = {
      {"apple", "Apple", "Crisp, red or green"},
      {"pear", "Pear", "Green or yellow, juicy"},
      {"lemon", "Lemon", "Yellow and sour"},
      {"grape", "Grape", "Small, in bunches"},
  };
  items[3].keywords = {"wine", "raisin"};
  return items;
}

// A match holds an index, so `items` must be the list the filter was built from.
std::vector<std::string> ids(const std::vector<ListItem>& items,
                             const std::vector<ItemMatch>& matches) {
  std::vector<std::string> result;
  for (const ItemMatch& match : matches) result.push_back(items[match.index].id);
  return result;
}

TEST(ListFuzzyFilter, MatchesTitleSubtitleAndKeywordsBestFirst) {
  const auto items = fruits();
  // One filter serves all cases, so their order matters: each text follows the state left by the
  // one before.
  ListFuzzyFilter filter(items);
  struct Case {
    const char* text;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"", {"apple", "pear", "lemon", "grape"}},
      {"   ", {"apple", "pear", "lemon", "grape"}},
      {"pe", {"pear", "grape", "apple"}},  // a title prefix, then adjacent, then apart
      {"yellow", {"pear", "lemon"}},       // subtitle only: list order
      {"wine", {"grape"}},                 // keywords are searched
      {"yel sour", {"lemon"}},             // every term must match
      {"xyz", {}},
      {"p", {"pear", "apple", "grape"}},  // after "xyz": a shorter text looks at every item again
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.text);
    EXPECT_EQ(ids(items, filter.filter(testCase.text)), testCase.ids);
  }
}

TEST(ListFuzzyFilter, ReportsPositionsOfShownFieldsOnly) {
  const auto items = fruits();
  ListFuzzyFilter filter(items);
  auto matches = filter.filter("lem sour");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].titlePositions, (Positions{0, 1, 2}));
  // Counted from the start of the subtitle, where "sour" begins after the 11 characters of "Yellow
  // and ".
  EXPECT_EQ(matches[0].subtitlePositions, (Positions{11, 12, 13, 14}));
  // The match lies in a keyword, which has no positions to report.
  matches = filter.filter("raisin");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_TRUE(matches[0].titlePositions.empty());
  EXPECT_TRUE(matches[0].subtitlePositions.empty());
}

// Typing on narrows the last result; the answer is the same as from scratch.
TEST(ListFuzzyFilter, ExtendingTheTextGivesWhatAFreshFilterGives) {
  std::vector<ListItem> items;
  for (int index = 0; index < 300; ++index) {
    // 7919 and 1000 share no factor, so the 300 numbers are all different but out of order: 0,
    // 919, 838 and so on.
    const std::string number = std::to_string(index * 7919 % 1000);
    items.push_back({"i" + number, "Item " + number, "number " + std::to_string(index)});
  }
  ListFuzzyFilter typing(items);
  std::string text;
  // Typing passes through texts that end in a space, such as "it ", where a new term has begun but
  // is still empty.
  for (const char character : std::string("it 1 2")) {
    text.push_back(character);
    ListFuzzyFilter fresh(items);
    EXPECT_EQ(ids(items, typing.filter(text)), ids(items, fresh.filter(text))) << text;
  }
}

}  // namespace
}  // namespace nimbrel
