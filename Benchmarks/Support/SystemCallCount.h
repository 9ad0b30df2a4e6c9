#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace nimbrel::bench {

// The system calls that the kernel counts for some processes over a stretch
// of a benchmark: `perf stat -e raw_syscalls:sys_enter` attached to each
// process (all its threads) from `start` to `stop`. Needs `perf` on the
// path and the right to trace the processes (root, or a perf_event_paranoid
// that allows it); where either is missing, `stop` gives nothing and `why`
// says what.
class SystemCallCount {
 public:
  SystemCallCount() = default;
  ~SystemCallCount();
  SystemCallCount(const SystemCallCount&) = delete;
  SystemCallCount& operator=(const SystemCallCount&) = delete;

  // Attaches one counter to each of `pids`; returns once every counter is
  // counting (perf says nothing when it is attached: `start` waits a fixed
  // settling time). False, with `why`, when perf cannot start.
  bool start(const std::vector<pid_t>& pids);
  // Ends the counters; the count of each pid given to `start`, in order, or
  // nothing (with `why`) when a counter gave no figure.
  std::optional<std::vector<double>> stop();

  const std::string& why() const { return why_; }

 private:
  struct Counter {
    pid_t perf = -1;
    std::string output;
  };
  std::vector<Counter> counters_;
  std::string directory_;
  std::string why_;
};

}  // namespace nimbrel::bench
