#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nimbrel {

class ExtensionRuntime;

// The service's last resort against running the desktop out of memory: a
// thread of its own reads the process's resident memory every `interval`.
// When it passes the ceiling, the watched extension with the largest heap
// is stopped ("stopped: the extension host used N MB, over its ceiling of M
// MB"; its JavaScript ends within a watchdog tick, mid-loop too, and its
// host app is told as for any stop). When the process is still past the
// ceiling `grace` later, every watched extension's host app is told that
// the service exits ("the extension host used N MB, over its ceiling of M
// MB: it exits"), and `exitProcess` runs.
//
// Threads: `watch` from any thread; the watching thread starts at
// construction and ends with the object (the destructor waits for it).
class MemoryCeiling {
 public:
  struct Options {
    // In bytes.
    std::uint64_t ceiling = 0;
    std::chrono::milliseconds interval{50};
    std::chrono::milliseconds grace{2'000};
    // The process's resident memory (ProcessInfo by default).
    std::function<std::optional<std::uint64_t>()> residentMemory;
    // Ends the process (with status 1, after a moment for the messages to
    // the host apps to leave, by default). Runs on the watching thread.
    std::function<void()> exitProcess;
  };

  // The ceiling of the settings store: "ExtensionHostMemoryLimit"
  // (megabytes); when it is not positive, half of the machine's memory, and
  // never less than `heapLimit` plus 512 MB.
  static std::uint64_t ceilingFromDefaults(std::uint64_t heapLimit);

  explicit MemoryCeiling(Options options);
  ~MemoryCeiling();
  MemoryCeiling(const MemoryCeiling&) = delete;
  MemoryCeiling& operator=(const MemoryCeiling&) = delete;

  // Watches `runtime` while it lives (held weakly). Any thread.
  void watch(std::weak_ptr<ExtensionRuntime> runtime);

 private:
  void run();
  // Over the ceiling with `resident` bytes: stops the largest extension at
  // the first crossing, tells all and exits once the grace has passed.
  void overCeiling(std::uint64_t resident, std::chrono::steady_clock::time_point now);
  std::vector<std::shared_ptr<ExtensionRuntime>> liveRuntimes();

  const Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::vector<std::weak_ptr<ExtensionRuntime>> runtimes_;
  // When the process first passed the ceiling in the current crossing.
  std::optional<std::chrono::steady_clock::time_point> overSince_;
  std::thread thread_;
};

}  // namespace nimbrel
