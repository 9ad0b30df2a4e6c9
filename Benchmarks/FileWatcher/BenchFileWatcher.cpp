// Delay from a write to a file until the FileWatcher's change handler runs,
// with the latency set to 0, against a raw inotify reader thread that
// blocks in read() on the same directory (the reference, same process).
//
//   bench_filewatcher [--rounds N]
//
// Prints core count and load average beside the figures: quote the ratio
// only from a quiet machine.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Benchmarks/Support/BenchMain.h"
#include "Benchmarks/Support/BenchStatistics.h"
#include "Dispatch/MainQueueDriver.h"
#include "FileSystem/TemporaryDirectory.h"
#include "FileWatcher/FileWatcher.h"

namespace {

using namespace nimbrel;
using Clock = std::chrono::steady_clock;

// Keeps the fraction: a duration of 1500 ns comes back as 1.5.
double microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

// Each call writes one byte at the descriptor's current offset, so the file grows by a byte per
// round. A failed write ends the process, since the round would otherwise wait for an event that
// has no cause.
void touch(int fd) {
  const char byte = 'x';
  if (::write(fd, &byte, 1) != 1) {
    std::perror("write");
    std::exit(1);
  }
}

std::vector<double> measureWatcher(const std::string& directory, int fd, int rounds) {
  std::atomic<std::int64_t> handled{0};
  std::atomic<Clock::rep> handledAt{0};
  FileWatcher watcher({directory}, FileWatcher::sinceNow, 0, true,
                      [&](std::vector<FileWatcherEvent>) {
                        // The time is stored before the count is raised. Both atomics use
                        // sequentially consistent order, so a loop that sees the new count also
                        // sees a time at least that recent.
                        handledAt = Clock::now().time_since_epoch().count();
                        ++handled;
                      });
  watcher.start();
  if (!watcher.hasStarted()) {
    std::fprintf(stderr, "bench_filewatcher: the watcher did not start\n");
    std::exit(1);
  }
  std::vector<double> delays;
  for (int round = 0; round < rounds; ++round) {
    // Read before the write, so this round's event cannot already be included in the number it is
    // compared with.
    const std::int64_t before = handled;
    const auto start = Clock::now();
    touch(fd);
    if (!runMainQueueUntil([&] { return handled > before; }, std::chrono::seconds(10))) {
      std::fprintf(stderr, "bench_filewatcher: no event for round %d\n", round);
      std::exit(1);
    }
    // `handledAt` holds bare clock ticks, rebuilt here into a time point. Using the handler's own
    // stamp leaves out the time this loop takes to notice the count.
    delays.push_back(microseconds(Clock::time_point(Clock::duration(handledAt.load())) - start));
  }
  return delays;
}

std::vector<double> measureRawInotify(const std::string& directory, int fd, int rounds) {
  const int inotifyFd = ::inotify_init1(IN_CLOEXEC);
  // The watch is in place before the reader starts and before the first write, so the first
  // round's event is queued even if the thread is slow to start.
  if (inotifyFd < 0 || ::inotify_add_watch(inotifyFd, directory.c_str(), IN_MODIFY) < 0) {
    std::perror("inotify");
    std::exit(1);
  }
  std::mutex mutex;
  std::condition_variable changed;
  // `seen` and `seenAt` are shared with the reader thread and guarded by `mutex`.
  std::int64_t seen = 0;
  Clock::time_point seenAt;
  std::thread reader([&] {
    alignas(inotify_event) char buffer[4096];
    while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
      // Stamped before taking the lock, so waiting for the mutex does not add to the delay.
      const auto now = Clock::now();
      std::lock_guard lock(mutex);
      ++seen;
      seenAt = now;
      changed.notify_one();
      // Ends the thread after the last round; another read() would block and the join below would
      // not return.
      if (seen >= rounds) return;
    }
  });
  std::vector<double> delays;
  for (int round = 0; round < rounds; ++round) {
    // Held across the write: the reader can stamp its time but cannot raise `seen` until the wait
    // releases the mutex, so no notification is lost.
    std::unique_lock lock(mutex);
    const std::int64_t before = seen;
    const auto start = Clock::now();
    touch(fd);
    changed.wait(lock, [&] { return seen > before; });
    delays.push_back(microseconds(seenAt - start));
  }
  // Joined before the descriptor is closed, because the reader uses it.
  reader.join();
  ::close(inotifyFd);
  return delays;
}

bench::BenchResult run(int rounds) {
  auto directory = TemporaryDirectory::create("nimbrel-bench-filewatch-");
  if (!directory) return bench::BenchResult::failed(directory.error().description());
  const std::string path = directory->path().string();
  // Created before either watch exists, so the rounds only modify an existing file.
  const int fd = ::open((path + "/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return bench::BenchResult::failed(std::string("open: ") + std::strerror(errno));

  const auto raw = measureRawInotify(path, fd, rounds);
  const auto watched = measureWatcher(path, fd, rounds);
  ::close(fd);

  std::printf("FileWatcher write->handler  median %8.1f us  p99 %8.1f us  (%d rounds)\n",
              bench::median(watched), bench::percentile(watched, 99), rounds);
  std::printf("raw inotify write->read     median %8.1f us  p99 %8.1f us  (%d rounds)\n",
              bench::median(raw), bench::percentile(raw, 99), rounds);
  // Medians of 90 us and 30 us print as 3.00.
  std::printf("ratio of medians %.2f, of p99 %.2f\n", bench::median(watched) / bench::median(raw),
              bench::percentile(watched, 99) / bench::percentile(raw, 99));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 2000;
  return bench::runBenchmark(argc, argv, "bench_filewatcher",
                             bench::BenchOptions().integer("rounds", rounds),
                             [&] { return run(rounds); });
}
