// Reads and writes of one key through the user-defaults store, against the
// same statements run on a bare SQLite connection to the same file: the
// store's own cost (locking, value decoding, observer lookup) over the
// database's.
//
//   bench_defaults [--operations N] [--runs N] [--summary <file>]
//
// Prints the figures and, with --summary, merges "defaults.read_ns",
// "defaults.read_ratio" (our time over the bare statement's; goal: at most
// 2), "defaults.write_us" and "defaults.write_ratio" (goal: at most 1.5)
// into the JSON object in <file> (created if missing).

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Benchmarks/Defaults/BareDefaultsConnection.h"
#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Defaults/UserDefaults.h"
#include "FileSystem/TemporaryDirectory.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

BenchResult run(int operations, int runs) {
  auto directory = TemporaryDirectory::create("bench-defaults-");
  if (!directory) return BenchResult::failed(directory.error().description());
  auto opened = UserDefaults::open("bench.defaults", directory->path());
  if (!opened) return BenchResult::failed(opened.error().description());
  UserDefaults& store = **opened;
  // Neighbours so the lookup is not in a one-row table.
  for (int i = 0; i < 200; ++i) (void)store.set("neighbour" + std::to_string(i), i);
  (void)store.set("nimbrelSimpleLoggerLevel", 2);
  BareConnection bare(store.path());
  if (!bare.ok()) return BenchResult::failed("cannot prepare the bare statements");
  const std::string key = "nimbrelSimpleLoggerLevel";
  const int writes = std::max(1, operations / 10);

  std::vector<double> bareReads, storeReads, bareWrites, storeWrites;
  std::int64_t sink = 0;
  bool written = true;
  for (int round = 0; round < runs; ++round) {
    auto start = Clock::now();
    for (int i = 0; i < operations; ++i) sink += bare.read(key);
    bareReads.push_back(secondsSince(start) / operations);

    start = Clock::now();
    for (int i = 0; i < operations; ++i) sink += store.integer(key);
    storeReads.push_back(secondsSince(start) / operations);

    start = Clock::now();
    for (int i = 0; i < writes; ++i) written = bare.write(key, i) && written;
    bareWrites.push_back(secondsSince(start) / writes);

    start = Clock::now();
    for (int i = 0; i < writes; ++i) written = store.set(key, i).ok() && written;
    storeWrites.push_back(secondsSince(start) / writes);
  }

  const double readNs = median(storeReads) * 1e9;
  const double readRatio = median(storeReads) / median(bareReads);
  const double writeUs = median(storeWrites) * 1e6;
  const double writeRatio = median(storeWrites) / median(bareWrites);
  std::printf("read:  %.0f ns per integer(key), %.2fx the bare statement\n", readNs, readRatio);
  std::printf("write: %.1f us per set(key), %.2fx the bare statement\n", writeUs, writeRatio);
  BenchResult result{{{"defaults.read_ns", readNs},
                      {"defaults.read_ratio", readRatio},
                      {"defaults.write_us", writeUs},
                      {"defaults.write_ratio", writeRatio}},
                     ""};
  if (!written) result.failure = "a write failed";
  if (sink == 0) result.failure = "the reads did not find the key";
  return result;
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  int operations = 20'000;
  int runs = 7;
  return nimbrel::bench::runBenchmark(
      argc, argv, "bench_defaults",
      nimbrel::bench::BenchOptions().integer("operations", operations).integer("runs", runs),
      [&] { return nimbrel::bench::run(operations, runs); });
}
