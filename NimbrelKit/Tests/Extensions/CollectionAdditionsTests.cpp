/*
 * Checks small generic helpers on containers, optionals, results and booleans, together with a
 * stack and an enum fallback. Most tests pass literal input to a free function and compare the
 * whole result, so order and duplicates count as well as content. The recurring rule is that
 * absence is a value: an index out of range or an empty stack gives nullopt, an unknown raw value
 * gives a fallback case, and a failing callback is handed back to the caller.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <string>

#include "Extensions/Bool+Additions.h"
#include "Extensions/Collection+Additions.h"
#include "Extensions/Optional+Additions.h"
#include "Extensions/Result+Additions.h"
#include "Extensions/Stack.h"
#include "Extensions/UnknownCaseRepresentable.h"
#include "Foundation/Error.h"

namespace nimbrel {
namespace {

// Keys keep the order in which they were written, so "zeta" comes before "alpha". An empty
// dictionary stays on one line as {}.
TEST(PrettyJSONStringTest, OneEntryPerLineInTheDictionarysOrder) {
  const Dictionary dictionary{
      {"zeta", 1}, {"alpha", Value::Array{"a/b", true}}, {"empty", Dictionary{}}};
  EXPECT_EQ(prettyJSONString(dictionary),
            "{\n"
            "  \"zeta\" : 1,\n"
            "  \"alpha\" : [\n"
            "    \"a/b\",\n"
            "    true\n"
            "  ],\n"
            "  \"empty\" : {}\n"
            "}");
  // A backslash before a slash survives: only the writer's own escapes go.
  EXPECT_EQ(prettyJSONString(Value::Array{"a\\/b", "https://x.io/"}),
            "[\n  \"a\\\\/b\",\n  \"https://x.io/\"\n]");
}

// NaN has no JSON form, so the whole value is given up: the caller receives "{}" and the reason
// goes to standard output, which is captured here.
TEST(PrettyJSONStringTest, UnwritableValuePrintsTheErrorAndGivesEmptyObject) {
  testing::internal::CaptureStdout();
  const std::string text = prettyJSONString(Value::Array{1, std::nan("")});
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(text, "{}");
  // A find position of 0 means that the output starts with this prefix.
  EXPECT_EQ(printed.rfind("json serialization error: ", 0), 0u) << printed;
  EXPECT_NE(printed.find("Double.nan"), std::string::npos) << printed;
  EXPECT_EQ(printed.back(), '\n');
}

TEST(CollectionAdditionsTest, SubscriptSafe) {
  const std::vector<int> values{10, 20, 30};
  EXPECT_EQ(subscriptSafe(values, 0), 10);
  EXPECT_EQ(subscriptSafe(values, 2), 30);
  EXPECT_EQ(subscriptSafe(values, 3), std::nullopt);
  // Negative indexes are accepted as input and answered with nullopt; they neither wrap around nor
  // count from the end.
  EXPECT_EQ(subscriptSafe(values, -1), std::nullopt);
  EXPECT_EQ(subscriptSafe(std::vector<int>{}, 0), std::nullopt);
  // A list has no random access, so the helper must also work by stepping through a sequence.
  EXPECT_EQ(subscriptSafe(std::list<std::string>{"a", "b"}, 1), "b");
}

TEST(CollectionAdditionsTest, RemovingDuplicatesKeepsFirstOccurrences) {
  EXPECT_EQ(removingDuplicates(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(removingDuplicates(std::vector<std::string>{"b", "a", "b"}),
            (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(removingDuplicates(std::vector<int>{}).empty());
}

// What counts is whether a value is present, not whether it is truthy: the 0 stays.
TEST(CollectionAdditionsTest, CompactKeepsPresentValuesInOrder) {
  const std::vector<std::optional<int>> values{std::nullopt, 1, std::nullopt, 0, 2};
  EXPECT_EQ(compact(values), (std::vector<int>{1, 0, 2}));
}

// Sample element for setEach and sorted; the defaults let a test spell out only the fields it
// needs.
struct Item {
  std::string name;
  int rank = 0;
  bool selected = false;
};

TEST(CollectionAdditionsTest, SetEachWritesThroughObjectsAndPointers) {
  std::vector<Item> values{{"a"}, {"b"}};
  setEach(values, &Item::selected, true);
  EXPECT_TRUE(values[0].selected && values[1].selected);

  auto shared = std::make_shared<Item>(Item{"c"});
  std::vector<std::shared_ptr<Item>> objects{shared, std::make_shared<Item>(Item{"d"})};
  setEach(objects, &Item::rank, 7);
  // Reading through the separate pointer proves that the shared object itself was changed and not
  // a copy of it.
  EXPECT_EQ(shared->rank, 7);
  EXPECT_EQ(objects[1]->rank, 7);
}

// "b" and "c" share rank 2 and keep their input order in both directions. Ascending gives d(0)
// a(1) b c; descending gives b c a d, which is not the ascending result reversed.
TEST(CollectionAdditionsTest, SortedByKeyAscendingDescendingAndStable) {
  const std::vector<Item> items{{"b", 2}, {"a", 1}, {"c", 2}, {"d", 0}};
  const auto names = [](const std::vector<Item>& sortedItems) {
    std::string joined;
    for (const auto& item : sortedItems) joined += item.name;
    return joined;
  };
  EXPECT_EQ(names(sorted(items, &Item::rank, true)), "dabc");
  EXPECT_EQ(names(sorted(items, &Item::rank, false)), "bcad");
  EXPECT_EQ(names(sorted(items, &Item::name, false)), "dcba");
  // The key is 0 for each item, so all of them tie and a stable sort must return the input order.
  EXPECT_EQ(names(sorted(
                items, [](const Item& i) { return i.name.size() * 0; }, true)),
            "bacd");
}

// The item with rank -1 has to take part in at least one comparison, whatever algorithm is used,
// so the ordering is bound to fail and sorted() must return that very error.
TEST(CollectionAdditionsTest, SortedWithFailingOrderingPassesTheFailureThrough) {
  const std::vector<Item> items{{"b", 2}, {"a", 1}, {"x", -1}, {"c", 3}};
  int calls = 0;
  const auto byRank = [&calls](int a, int b) -> Result<bool> {
    ++calls;
    if (a < 0 || b < 0) return GenericError("Test", 9, "negative rank");
    return a < b;
  };
  const auto failed = sorted(items, &Item::rank, byRank);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), 9);
  EXPECT_GT(calls, 0);

  const std::vector<Item> fine{{"b", 2}, {"a", 1}};
  const auto ok = sorted(fine, &Item::rank, byRank);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)[0].name, "a");
}

TEST(StackTest, LastInFirstOut) {
  Stack<int> stack{1, 2, 3};
  EXPECT_EQ(stack.top(), 3);
  EXPECT_EQ(stack.top(), 3);  // reading the top does not remove it
  stack.push(4);
  EXPECT_EQ(stack.pop(), 4);
  EXPECT_EQ(stack.pop(), 3);
  EXPECT_EQ(stack.elements, (std::vector<int>{1, 2}));
  EXPECT_EQ(Stack<int>(std::vector<int>{5, 6}).top(), 6);

  stack.removeAll();
  EXPECT_TRUE(stack.elements.empty());
  // Zero capacity means that removeAll() also gives up the storage, which clear() on a vector
  // would not do.
  EXPECT_EQ(stack.elements.capacity(), 0u);
  EXPECT_EQ(stack.pop(), std::nullopt);
  EXPECT_EQ(stack.top(), std::nullopt);
  EXPECT_TRUE(stack.elements.empty());
}

// The unknown case is part of the enum itself, so a raw value from outside can map to it.
enum class Flavor { release, beta, unknown };

}  // namespace

// A specialization has to live in the namespace of its primary template, not in an unnamed one
// inside it. That is why the unnamed namespace is closed before this point and reopened after it.
template <>
struct UnknownCaseTraits<Flavor> {
  static constexpr std::array allCases{Flavor::release, Flavor::beta, Flavor::unknown};
  static constexpr Flavor unknownCase = Flavor::unknown;
  static std::string rawValue(Flavor flavor) {
    switch (flavor) {
      case Flavor::release:
        return "release";
      case Flavor::beta:
        return "beta";
      case Flavor::unknown:
        return "unknown";
    }
    // Needed for a Flavor value that matches no enumerator, since the function must still return
    // something.
    return {};
  }
};

namespace {

TEST(UnknownCaseRepresentableTest, UnknownRawValuesFallBack) {
  static_assert(UnknownCaseRepresentable<Flavor>);
  EXPECT_EQ(caseFromRawValue<Flavor>(std::string("beta")), Flavor::beta);
  EXPECT_EQ(caseFromRawValue<Flavor>(std::string("release")), Flavor::release);
  EXPECT_EQ(caseFromRawValue<Flavor>(std::string("nightly")), Flavor::unknown);
  EXPECT_EQ(caseFromRawValue<Flavor>(std::string("")), Flavor::unknown);
}

// The callbacks run for a present value and, in the NonEmpty form, for a present and non-empty
// one. The list thus collects 4 and 1; a -1 in it would mean that the empty string got through.
TEST(ConveniencesTest, OptionalResultAndBool) {
  std::vector<int> seen;
  ifValue(std::optional<int>(4), [&](int v) { seen.push_back(v); });
  ifValue(std::optional<int>(), [&](int v) { seen.push_back(v); });
  ifNonEmptyValue(std::optional<std::string>(""), [&](const std::string&) { seen.push_back(-1); });
  ifNonEmptyValue(std::optional<std::string>("x"), [&](const std::string&) { seen.push_back(1); });
  EXPECT_EQ(seen, (std::vector<int>{4, 1}));

  const auto failing = [](int) -> Result<void> { return GenericError("Test", 3, "no"); };
  EXPECT_EQ(ifValue(std::optional<int>(1), failing).error().code(), 3);
  // A skipped callback counts as success, so the failing function has no effect when there is no
  // value.
  EXPECT_TRUE(ifValue(std::optional<int>(), failing).ok());
  EXPECT_TRUE(ifNonEmptyValue(std::optional<std::vector<int>>(std::vector<int>{}),
                              [](const std::vector<int>&) -> Result<void> {
                                return GenericError("Test", 4, "called");
                              })
                  .ok());

  std::optional<std::int64_t> code;
  // A successful result must leave the code untouched; the failing one below then sets it to 5.
  ifFailure(Result<int>(1), [&](const Error& e) { code = e.code(); });
  EXPECT_EQ(code, std::nullopt);
  ifFailure(Result<int>(GenericError("Test", 5, "bad")), [&](const Error& e) { code = e.code(); });
  EXPECT_EQ(code, 5);

  static_assert(toggled(false) && !toggled(true));
}

}  // namespace
}  // namespace nimbrel
