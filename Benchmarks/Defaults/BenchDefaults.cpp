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
#include "Benchmarks/Support/BenchStatistics.h"
#include "Benchmarks/Support/BenchSummary.h"
#include "Benchmarks/Support/MachineLoad.h"
#include "Defaults/UserDefaults.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}


int run(int argc, char** argv) {
  nimbrel::bench::printMachineLine();
  std::string summaryPath;
  int operations = 20'000;
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--summary" && i + 1 < argc) {
      summaryPath = argv[++i];
    } else if (arg == "--operations" && i + 1 < argc) {
      operations = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: bench_defaults [--operations N] [--runs N] [--summary <file>]\n");
      return 2;
    }
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "bench-defaults-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path directory = pattern;
  int status = 0;
  {
    auto opened = UserDefaults::open("bench.defaults", directory);
    if (!opened) {
      std::fprintf(stderr, "bench_defaults: %s\n", opened.error().description().c_str());
      return 1;
    }
    UserDefaults& store = **opened;
    // Neighbours so the lookup is not in a one-row table.
    for (int i = 0; i < 200; ++i) (void)store.set("neighbour" + std::to_string(i), i);
    (void)store.set("nimbrelSimpleLoggerLevel", 2);
    BareConnection bare(store.path());
    if (!bare.ok()) {
      std::fprintf(stderr, "bench_defaults: cannot prepare the bare statements\n");
      return 1;
    }
    const std::string key = "nimbrelSimpleLoggerLevel";
    const int writes = std::max(1, operations / 10);

    std::vector<double> bareReads, storeReads, bareWrites, storeWrites;
    std::int64_t sink = 0;
    for (int round = 0; round < runs; ++round) {
      auto start = Clock::now();
      for (int i = 0; i < operations; ++i) sink += bare.read(key);
      bareReads.push_back(secondsSince(start) / operations);

      start = Clock::now();
      for (int i = 0; i < operations; ++i) sink += store.integer(key);
      storeReads.push_back(secondsSince(start) / operations);

      start = Clock::now();
      for (int i = 0; i < writes; ++i) {
        if (!bare.write(key, i)) status = 1;
      }
      bareWrites.push_back(secondsSince(start) / writes);

      start = Clock::now();
      for (int i = 0; i < writes; ++i) {
        if (!store.set(key, i)) status = 1;
      }
      storeWrites.push_back(secondsSince(start) / writes);
    }
    if (sink == 0) status = 1;  // the reads found the key

    const double readNs = median(storeReads) * 1e9;
    const double readRatio = median(storeReads) / median(bareReads);
    const double writeUs = median(storeWrites) * 1e6;
    const double writeRatio = median(storeWrites) / median(bareWrites);
    std::printf("read:  %.0f ns per integer(key), %.2fx the bare statement\n", readNs, readRatio);
    std::printf("write: %.1f us per set(key), %.2fx the bare statement\n", writeUs, writeRatio);
    if (!summaryPath.empty()) {
      const std::string error = mergeSummary(summaryPath, {{"defaults.read_ns", readNs},
                                                           {"defaults.read_ratio", readRatio},
                                                           {"defaults.write_us", writeUs},
                                                           {"defaults.write_ratio", writeRatio}});
      if (!error.empty()) {
        std::fprintf(stderr, "bench_defaults: %s\n", error.c_str());
        status = 1;
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return status;
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) { return nimbrel::bench::run(argc, argv); }
