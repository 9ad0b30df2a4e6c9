/*
 * Counts other processes' system calls by running one perf child per pid and reading the text file
 * each child writes. Starting makes a scratch directory on first use, spawns the children and
 * waits for them to settle; stopping interrupts and reaps each child, then parses its file, so the
 * counts follow the order of the pids. The destructor stops counters still held before it removes
 * the directory they write into. A failure leaves its reason in a shared text, which stopping
 * fills only when it is empty.
 */
#include "Benchmarks/Support/SystemCallCount.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "FileSystem/TemporaryDirectory.h"

extern char** environ;

namespace nimbrel::bench {
namespace {

// perf opens its events some milliseconds after it starts and does not say
// when; counting starts within this.
constexpr std::chrono::milliseconds kSettle{400};

// The count from `perf stat -x ,` output: the first field of the line that
// names the event; nothing when it is missing or "<not counted>".
std::optional<double> readCount(const std::string& path) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.find("raw_syscalls:sys_enter") == std::string::npos) continue;
    // For a line such as "1520,,raw_syscalls:sys_enter,..." the field is "1520".
    const std::string field = line.substr(0, line.find(','));
    char* end = nullptr;
    const double count = std::strtod(field.c_str(), &end);
    // With "<not counted>" strtod consumes nothing and leaves `end` at the start, which tells a
    // missing count from a real 0.
    if (end != field.c_str()) return count;
  }
  return std::nullopt;
}

}  // namespace

SystemCallCount::~SystemCallCount() {
  if (!counters_.empty()) (void)stop();
  if (!directory_.empty()) {
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

bool SystemCallCount::start(const std::vector<pid_t>& pids) {
  if (directory_.empty()) {
    auto scratch = TemporaryDirectory::create("nimbrel-bench-perf-");
    if (!scratch) {
      why_ = scratch.error().description();
      return false;
    }
    directory_ = scratch->release().string();
  }
  for (const pid_t pid : pids) {
    Counter counter;
    counter.output = directory_ + "/perf-" + std::to_string(pid) + ".txt";
    const std::string target = std::to_string(pid);
    const char* arguments[] = {"perf", "stat",
                               "-x",   ",",
                               "-e",   "raw_syscalls:sys_enter",
                               "-o",   counter.output.c_str(),
                               "-p",   target.c_str(),
                               nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps perf's own output from mixing with the benchmark's; the counts go to the "-o" file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&counter.perf, "perf", &actions, nullptr,
                                       const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      // Set before `stop`, which would otherwise put its general text here. `stop` ends the
      // counters spawned for earlier pids; this one has not joined `counters_`.
      why_ = "perf is not installed";
      (void)stop();
      return false;
    }
    counters_.push_back(std::move(counter));
  }
  std::this_thread::sleep_for(kSettle);
  for (const Counter& counter : counters_) {
    int status = 0;
    // WNOHANG returns 0 while perf still runs, so getting its pid back means it has already exited
    // instead of counting.
    if (::waitpid(counter.perf, &status, WNOHANG) == counter.perf) {
      why_ = "perf cannot count system calls here (not root, or perf_event_paranoid too high)";
      (void)stop();
      return false;
    }
  }
  return true;
}

std::optional<std::vector<double>> SystemCallCount::stop() {
  std::vector<double> counts;
  bool complete = true;
  for (Counter& counter : counters_) {
    ::kill(counter.perf, SIGINT);
    // SIGINT makes perf write its totals and exit; waiting for that exit ensures the file is
    // complete before it is read.
    int status = 0;
    ::waitpid(counter.perf, &status, 0);
    const auto count = readCount(counter.output);
    if (!count) complete = false;
    counts.push_back(count.value_or(0));
  }
  const bool any = !counters_.empty();
  // Leaves nothing for the destructor to stop again, and lets `start` begin a new set.
  counters_.clear();
  if (!any || !complete) {
    if (why_.empty()) why_ = "perf gave no count";
    return std::nullopt;
  }
  return counts;
}

}  // namespace nimbrel::bench
