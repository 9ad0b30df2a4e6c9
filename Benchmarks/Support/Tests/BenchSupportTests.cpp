/*
 * Checks the benchmark helpers: interpolated percentiles against values worked out by hand,
 * merging into a summary file on disk, and the form of the machine line, whose numbers vary by
 * machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
  // Rank 0.9 * 4 = 3.6 lies between 40 and 50, hence 46.
  EXPECT_EQ(percentile({10, 20, 30, 40, 50}, 90), 46);
  EXPECT_EQ(percentile({10, 20, 30, 40, 50}, 100), 50);
  EXPECT_EQ(percentile({10, 20}, 150), 20);  // clamped
  EXPECT_TRUE(std::isnan(median({})));
}

TEST(BenchSummary, MergeKeepsOtherKeysInPlaceAndReplacesItsOwn) {
  nimbrel::testing::ScratchDirectory directory;
  const std::string path = directory.file("bench/summary.json");  // parent made on demand
  ASSERT_EQ(mergeSummary(path, {{"a.x", 1}, {"b.y", 2}}), "");
  // The second merge replaces a.x, leaves b.y alone and appends c.z, whose NaN must come back as
  // null.
  ASSERT_EQ(mergeSummary(path, {{"a.x", 1.5}, {"c.z", NAN}}), "");
  auto merged = parseJSON(directory.read("bench/summary.json"));
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, Value(Dictionary{{"a.x", 1.5}, {"b.y", 2.0}, {"c.z", Value()}}));

  // Valid JSON but not an object, so the merge must refuse it and leave the text unchanged.
  const std::string broken = directory.write("broken.json", "[1, 2]");
  EXPECT_NE(mergeSummary(broken, {{"a", 1}}), "");
  EXPECT_EQ(directory.read("broken.json"), "[1, 2]");
}

TEST(MachineLoad, LineNamesCoresAndLoad) {
  const std::string line = machineLine();
  // Searching backwards from position 0 can match only at the start of the line.
  EXPECT_EQ(line.rfind("machine: ", 0), 0u) << line;
  EXPECT_NE(line.find(" core"), std::string::npos) << line;
  EXPECT_NE(line.find("load average "), std::string::npos) << line;
}

}  // namespace
}  // namespace nimbrel::bench
