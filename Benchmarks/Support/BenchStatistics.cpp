/*
 * Sorts its own copy of the samples and interpolates between neighbouring ranks; the median is
 * simply the 50th percentile.
 */
#include "Benchmarks/Support/BenchStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nimbrel::bench {

double median(std::vector<double> samples) { return percentile(std::move(samples), 50); }

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(samples.begin(), samples.end());
  const double clamped = std::clamp(p, 0.0, 100.0);
  // Ranks count from 0: for 10, 20, 30, 40, 50 and p = 90 it is 0.9 * 4 = 3.6, giving 40 + 10 *
  // 0.6 = 46.
  const double rank = clamped / 100.0 * static_cast<double>(samples.size() - 1);
  const auto lower = static_cast<std::size_t>(std::floor(rank));
  const auto upper = static_cast<std::size_t>(std::ceil(rank));
  const double fraction = rank - static_cast<double>(lower);
  return samples[lower] + (samples[upper] - samples[lower]) * fraction;
}

}  // namespace nimbrel::bench
