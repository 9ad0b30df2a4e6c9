/*
 * Asks the system for its core count and load averages and turns them into text or a number, with
 * a fallback for each.
 */
#include "Benchmarks/Support/MachineLoad.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace nimbrel::bench {

std::string machineLine() {
  // sysconf gives -1 on failure, which prints as "?".
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::string line = "machine: " + (cores > 0 ? std::to_string(cores) : std::string("?")) +
                     (cores == 1 ? " core" : " cores") + ", load average ";
  double loads[3];
  // getloadavg may deliver fewer samples than asked for, so anything but 3 reads as unknown.
  if (::getloadavg(loads, 3) == 3) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", loads[0], loads[1], loads[2]);
    line += text;
  } else {
    line += "unknown";
  }
  return line;
}

void printMachineLine() { std::printf("%s\n", machineLine().c_str()); }

double oneMinuteLoad() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : -1;
}

}  // namespace nimbrel::bench
