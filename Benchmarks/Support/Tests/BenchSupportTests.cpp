/*
 * Checks the benchmark support code through its public functions: the statistics, the summary
 * merge, option parsing, the shared main and the machine line. The tests that touch files work in
 * a scratch directory and read the results back, through the JSON parser where the content should
 * be valid. Command lines are built by a small helper that owns the words and exposes them as argc
 * and argv. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Benchmarks/Support/BenchSummary.h"
#include "Benchmarks/Support/MachineLoad.h"
#include "JSON/JSONParser.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel::bench {
namespace {

TEST(BenchStatistics, MedianAndPercentilesInterpolateBetweenRanks) {
  EXPECT_EQ(median({3, 1, 2}), 2);
  EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(percentile({10, 20, 30, 40, 50}, 0), 10);
  // The rank is 0.9 * 4 = 3.6, counted from 0, so the result lies 0.6 of the way from 40 to 50:
  // 46.
  EXPECT_EQ(percentile({10, 20, 30, 40, 50}, 90), 46);
  EXPECT_EQ(percentile({10, 20, 30, 40, 50}, 100), 50);
  EXPECT_EQ(percentile({10, 20}, 150), 20);  // clamped
  EXPECT_TRUE(std::isnan(median({})));
}

TEST(BenchSummary, MergeKeepsOtherKeysInPlaceAndReplacesItsOwn) {
  nimbrel::testing::ScratchDirectory directory;
  const std::string path = directory.file("bench/summary.json");  // parent made on demand
  ASSERT_EQ(mergeSummary(path, {{"a.x", 1}, {"b.y", 2}}), "");
  // The second merge covers three cases: "a.x" is replaced, "c.z" is appended as null because NaN
  // is not finite, and "b.y" must survive though it is not named.
  ASSERT_EQ(mergeSummary(path, {{"a.x", 1.5}, {"c.z", NAN}}), "");
  auto merged = parseJSON(directory.read("bench/summary.json"));
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, Value(Dictionary{{"a.x", 1.5}, {"b.y", 2.0}, {"c.z", Value()}}));

  // Valid JSON but not an object, so the merge must return an error and leave the text as it was.
  const std::string broken = directory.write("broken.json", "[1, 2]");
  EXPECT_NE(mergeSummary(broken, {{"a", 1}}), "");
  EXPECT_EQ(directory.read("broken.json"), "[1, 2]");
}

// argv as a benchmark's main receives it.
struct Arguments {
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "bench_test");
    // Pointers are taken only after the program name is inserted, since the insertion moves the
    // strings and short ones may keep their characters inside the object. The words must not
    // change afterwards.
    for (auto& word : words_) pointers_.push_back(word.data());
  }
  int argc() { return static_cast<int>(pointers_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

TEST(BenchMain, OptionsReadTheirValuesAndRefuseAnythingElse) {
  int runs = 7;
  double size = 10;
  std::string only;
  bool fast = false;
  BenchOptions options;
  options.integer("runs", runs).number("size-mb", size).text("only", only).flag("fast", fast);
  EXPECT_EQ(options.usage(),
            "[--runs <n>] [--size-mb <x>] [--only <text>] [--fast] [--summary <file>]");

  std::string summary;
  Arguments good(
      {"--runs", "0", "--size-mb", "2.5", "--summary", "s.json", "--fast", "--only", "cold"});
  ASSERT_TRUE(options.parse(good.argc(), good.argv(), summary));
  EXPECT_EQ(runs, 1);  // raised to the minimum
  EXPECT_EQ(size, 2.5);
  EXPECT_EQ(only, "cold");
  EXPECT_TRUE(fast);
  EXPECT_EQ(summary, "s.json");

  // In turn: an unknown name, a missing value, a name without dashes, "--summary" without its
  // path, and a word after a flag. In the last, "--fast" itself is accepted and the "1" after it
  // is refused.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--rounds", "3"}, {"--runs"}, {"runs", "3"}, {"--summary"}, {"--fast", "1"}}) {
    Arguments bad(words);
    SCOPED_TRACE(words.front());
    EXPECT_FALSE(options.parse(bad.argc(), bad.argv(), summary));
  }
}

TEST(BenchMain, MergesFiguresAndAnswersTheExitStatus) {
  nimbrel::testing::ScratchDirectory directory;
  const std::string path = directory.file("summary.json");
  BenchOptions options;
  Arguments withSummary({"--summary", path});
  EXPECT_EQ(runBenchmark(withSummary.argc(), withSummary.argv(), "bench_test", options,
                         [] {
                           return BenchResult{{{"test.x", 2}}, ""};
                         }),
            0);
  EXPECT_EQ(parseJSON(directory.read("summary.json")).value(), Value(Dictionary{{"test.x", 2.0}}));

  // A failed result carries no figures, so the merge is skipped and the status 1 comes from the
  // failure text alone.
  EXPECT_EQ(runBenchmark(withSummary.argc(), withSummary.argv(), "bench_test", options,
                         [] { return BenchResult::failed("checks failed"); }),
            1);
  bool ran = false;
  // No options are registered, so "--rounds" is refused and the body must not run; `ran` would
  // show if it had.
  Arguments unknown({"--rounds", "3"});
  EXPECT_EQ(runBenchmark(unknown.argc(), unknown.argv(), "bench_test", options,
                         [&] {
                           ran = true;
                           return BenchResult{};
                         }),
            2);
  EXPECT_FALSE(ran);
}

TEST(MachineLoad, LineNamesCoresAndLoad) {
  const std::string line = machineLine();
  // Searching backwards from position 0 can match only there, so this tests the prefix. The checks
  // leave out the figures themselves, which differ between machines, and " core" fits both the
  // singular and the plural.
  EXPECT_EQ(line.rfind("machine: ", 0), 0u) << line;
  EXPECT_NE(line.find(" core"), std::string::npos) << line;
  EXPECT_NE(line.find("load average "), std::string::npos) << line;
}

}  // namespace
}  // namespace nimbrel::bench
