#pragma once

#include <string>

namespace nimbrel::bench {

// "machine: 2 cores, load average 0.41 0.37 0.30": what every benchmark
// prints beside its figures, since ratios taken on a busy machine mean
// little. Loads read "unknown" where the system does not say.
std::string machineLine();

// Prints `machineLine()` and a newline to standard output.
void printMachineLine();

// The one-minute load average, or a negative number when unknown.
double oneMinuteLoad();

}  // namespace nimbrel::bench
