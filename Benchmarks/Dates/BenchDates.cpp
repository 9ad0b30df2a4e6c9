// Relative date texts against plain formatting with one shared date format.
//
// The relative formatter answers recent dates with fixed texts, but for
// older ones it makes a new date formatter on every call; formatting the
// same dates through one reused formatter shows what that costs. Both runs
// read the same 100,000 instants against a fixed clock in the user's
// calendar; the figures are thread CPU nanoseconds per date (best of three
// rounds) and their ratio.
//
// Usage: bench_dates [--summary <file>]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Calendar/DateFormatter.h"
#include "Dates/RelativeDateFormatter.h"

namespace nimbrel::bench {
namespace {

constexpr std::size_t kDateCount = 100000;
constexpr int kRounds = 3;

// Seconds-ago spread evenly on a log scale from one second to two years, so
// every branch of the relative text gets its share: about a quarter within
// the last minute, two thirds within the last day, the rest (which need a
// formatter of their own) over the weeks and years before.
std::vector<Date> makeDates(Date now) {
  std::mt19937_64 random(20240615);
  std::uniform_real_distribution<double> logAgo(0.0, std::log(2 * 365 * 86400.0));
  std::vector<Date> dates;
  dates.reserve(kDateCount);
  for (std::size_t i = 0; i < kDateCount; ++i) {
    dates.push_back(now.addingTimeInterval(-std::exp(logAgo(random))));
  }
  return dates;
}

// CPU time of this thread: on a shared machine, wall time also counts the
// time other processes hold the cores.
double threadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

template <class Format>
double bestNanosecondsPerDate(const std::vector<Date>& dates, Format&& format, std::size_t& sink) {
  double best = INFINITY;
  for (int round = 0; round < kRounds; ++round) {
    const double start = threadNanoseconds();
    for (const Date date : dates) sink += format(date).size();
    best = std::min(best, (threadNanoseconds() - start) / static_cast<double>(dates.size()));
  }
  return best;
}

BenchResult run() {
  const FixedClock clock(Date{1718452800});  // 2024-06-15T12:00:00Z
  const std::vector<Date> dates = makeDates(clock.now());

  const RelativeDateFormatter relative(false, DateContext(clock, Calendar::current()));
  DateFormatter shared;
  shared.setDateFormat("MMM d");

  std::size_t sink = 0;
  // Warm the process-wide ICU caches before timing either side.
  sink += relative.stringFrom(dates.front()).size() + shared.stringFrom(dates.front()).size();
  const double relativeNs = bestNanosecondsPerDate(
      dates, [&](Date date) { return relative.stringFrom(date); }, sink);
  const double sharedNs = bestNanosecondsPerDate(
      dates, [&](Date date) { return shared.stringFrom(date); }, sink);
  const double ratio = relativeNs / sharedNs;

  std::printf("relative text:       %10.1f ns/date\n", relativeNs);
  std::printf("shared ICU format:   %10.1f ns/date\n", sharedNs);
  std::printf("ratio:               %10.2f  (%zu dates, best of %d; %zu bytes)\n", ratio,
              dates.size(), kRounds, sink);

  return {{{"dates.relative_ns", relativeNs},
           {"dates.shared_icu_ns", sharedNs},
           {"dates.relative_ratio", ratio}}};
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  return nimbrel::bench::runBenchmark(argc, argv, "bench_dates", {}, nimbrel::bench::run);
}
