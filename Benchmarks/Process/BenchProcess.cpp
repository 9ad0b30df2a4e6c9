// The process runner against a bare posix_spawn with a blocking read.
//
// Two figures, each as the runner's median over the bare reference's
// median in the same process:
// - start and reap: /bin/true run 200 times (the runner's extra work is the
//   pidfd, the spawn attributes and closing inherited descriptors);
// - capture: 64 MiB read from `head -c` (the runner polls non-blocking pipes
//   where the reference reads one stream in a blocking loop).
// Wall-clock milliseconds, median of 5 rounds.
//
// Usage: bench_process [--summary <file>]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Process/ProcessRunner.h"

extern char** environ;

namespace nimbrel::bench {
namespace {

constexpr int kRounds = 5;
constexpr int kStarts = 200;
constexpr const char* kCaptureBytes = "67108864";

double milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The reference: posix_spawn with standard output on a pipe read until its
// end, then waitpid. Returns the byte count.
std::size_t bareRun(std::vector<const char*> argv, bool capture) {
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  }
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr,
                                    const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::size_t total = 0;
  if (capture) {
    ::close(fds[1]);
    std::string sink;
    std::array<char, 65536> buffer;
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer.data(), buffer.size())) > 0;) {
      sink.append(buffer.data(), static_cast<std::size_t>(n));
    }
    total = sink.size();
    ::close(fds[0]);
  }
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  return total;
}

template <class Body>
double medianMilliseconds(Body&& body) {
  std::vector<double> samples;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    body();
    samples.push_back(milliseconds(std::chrono::steady_clock::now() - start));
  }
  return median(samples);
}

BenchResult run() {
  ProcessRunner& runner = ProcessRunner::system();
  ProcessLaunch trueLaunch;
  trueLaunch.program = "/bin/true";
  trueLaunch.output = OutputMode::inherit;
  trueLaunch.errors = OutputMode::inherit;
  ProcessLaunch capture;
  capture.program = "/usr/bin/head";
  capture.arguments = {"-c", kCaptureBytes, "/dev/zero"};
  capture.errors = OutputMode::inherit;

  std::size_t sink = 0;
  const double bareStartMs = medianMilliseconds([&] {
    for (int i = 0; i < kStarts; ++i) sink += bareRun({"/bin/true"}, false);
  });
  const double runnerStartMs = medianMilliseconds([&] {
    for (int i = 0; i < kStarts; ++i) sink += runner.run(trueLaunch).ok() ? 1 : 0;
  });
  const double bareCaptureMs = medianMilliseconds([&] {
    sink += bareRun({"/usr/bin/head", "-c", kCaptureBytes, "/dev/zero"}, true);
  });
  const double runnerCaptureMs = medianMilliseconds([&] {
    auto result = runner.run(capture);
    sink += result ? result->output.size() : 0;
  });

  std::printf("start and reap, bare:    %8.2f ms per %d\n", bareStartMs, kStarts);
  std::printf("start and reap, runner:  %8.2f ms per %d  ratio %.2f\n", runnerStartMs, kStarts,
              runnerStartMs / bareStartMs);
  std::printf("capture 64 MiB, bare:    %8.2f ms\n", bareCaptureMs);
  std::printf("capture 64 MiB, runner:  %8.2f ms  ratio %.2f  (median of %d; %zu)\n",
              runnerCaptureMs, runnerCaptureMs / bareCaptureMs, kRounds, sink);

  return {{{"process.start_ratio", runnerStartMs / bareStartMs},
           {"process.capture_ratio", runnerCaptureMs / bareCaptureMs}}};
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  return nimbrel::bench::runBenchmark(argc, argv, "bench_process", {}, nimbrel::bench::run);
}
