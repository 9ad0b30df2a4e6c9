#pragma once

#include <vector>

namespace nimbrel::bench {

// The middle sample; the mean of the two middle ones for an even count. NaN
// for no samples. Takes a copy: the caller's order is kept.
double median(std::vector<double> samples);

// The `p`-th percentile (0 to 100, clamped) by linear interpolation between
// the closest ranks, so percentile(s, 50) == median(s). NaN for no samples.
double percentile(std::vector<double> samples, double p);

}  // namespace nimbrel::bench
