#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "FileSystem/UniqueFd.h"
#include "FileWatch/EventIdGenerator.h"
#include "FileWatch/FileEvent.h"
#include "Foundation/Error.h"
#include "Foundation/Result.h"

namespace nimbrel {

// The process's one inotify instance, shared by every FileEventStream, with
// its reader thread: the thread polls the inotify descriptor and a wake
// descriptor, turns records into file events for each stream that watches
// the directory, and hands each stream's batch to its queue once its latency
// has passed. Made on first use and kept for the life of the process (its
// thread runs until exit). Thread-safe; streams are added and removed from
// any thread.
class FileEventSource {
 public:
  struct StreamConfig {
    std::vector<std::string> roots;
    std::uint64_t sinceWhen = kFileEventIdSinceNow;
    std::chrono::nanoseconds latency{0};
    bool fileEvents = true;
    DispatchQueue queue = DispatchQueue::main();
    std::function<void(std::vector<FileEvent>)> onBatch;
    std::function<void(const Error&)> onProblem;
  };

  // The shared source; fails when inotify or the wake descriptor cannot be
  // made (then a later call tries again).
  static Result<FileEventSource*> shared();

  // Watches `config.roots` and returns the stream's id. See FileEventStream.h
  // for the contract.
  Result<std::uint64_t> addStream(StreamConfig config);
  // Removes the stream's watches; batches of it already queued are dropped.
  void removeStream(std::uint64_t stream);
  std::uint64_t currentEventId();

  // Test seams. The first makes the reader thread act as if the kernel had
  // reported a queue overflow. The second is asked before every watch of a
  // directory below a root: a non-zero errno makes that watch fail with it.
  void simulateQueueOverflowForTesting();
  void setAddWatchHookForTesting(std::function<int(const std::string& path)> hook);

 private:
  struct Delivery {
    std::atomic<bool> active{true};
    DispatchQueue queue = DispatchQueue::main();
    std::function<void(std::vector<FileEvent>)> onBatch;
    std::function<void(const Error&)> onProblem;
  };
  struct Stream {
    std::vector<std::string> roots;
    std::chrono::nanoseconds latency{0};
    bool fileEvents = true;
    std::shared_ptr<Delivery> delivery;
    std::unordered_set<int> watches;
    std::vector<FileEvent> pending;
    std::vector<Error> problems;
    std::optional<std::chrono::steady_clock::time_point> flushAt;
  };
  // One inotify watch: the streams that use it and the path each knows it by.
  struct Watch {
    std::vector<std::pair<std::uint64_t, std::string>> users;
  };

  FileEventSource(UniqueFd inotifyFd, UniqueFd wakeFd);

  // Reader thread.
  void run();
  bool pollTimeout(timespec& timeout);
  void readRecords();
  void handleRecord(int wd, std::uint32_t mask, std::string_view name);
  void handleOverflow();
  void flushDue(std::chrono::steady_clock::time_point now);
  void wake();

  // All of these run with `mutex_` held.
  Result<void> watchTree(std::uint64_t streamId, const std::string& top, bool reportEntries,
                         bool isRoot);
  void forgetTree(std::uint64_t streamId, const std::string& top);
  void releaseWatch(int wd, std::uint64_t streamId);
  void emit(Stream& stream, std::uint64_t id, const std::string& path, const std::string& directory,
            std::uint32_t flags);
  void emitMustScan(Stream& stream, const std::string& path, std::uint32_t extraFlags);
  void scheduleFlush(Stream& stream);

  // Live for the process, like the source itself.
  const UniqueFd inotifyFd_;
  const UniqueFd wakeFd_;

  std::mutex mutex_;
  EventIdGenerator ids_;
  std::uint64_t nextStreamId_ = 1;
  std::unordered_map<std::uint64_t, Stream> streams_;
  std::unordered_map<int, Watch> watches_;
  std::function<int(const std::string&)> addWatchHook_;
  std::atomic<bool> overflowRequested_{false};
};

}  // namespace nimbrel
