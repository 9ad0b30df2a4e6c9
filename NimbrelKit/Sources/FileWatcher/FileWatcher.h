#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileWatch/FileEvent.h"
#include "FileWatcher/FileWatcherEvent.h"
#include "URL/URL.h"

namespace nimbrel {

class FileEventStream;

// Reports changes below a set of paths. One stream of the process's file
// event source (FileWatch/FileEventStream.h) per started watcher; each batch
// arrives on the main queue, where `lastEventId` moves to its last event, and
// is handed whole to the change handler on the global utility queue. Batches
// are handed over in order but two may be handled at the same time: the
// handler does its own synchronisation.
//
// Main thread only (construction, start, stop, the getters), as batches
// arrive there. The stream refers to the watcher without holding it: a batch
// that arrives after `stop()` or the watcher's destruction is dropped.
class FileWatcher {
 public:
  using ChangeHandler = std::function<void(std::vector<FileWatcherEvent>)>;

  // The `sinceWhen` of a watcher that wants only changes from its start on.
  static constexpr std::uint64_t sinceNow = kFileEventIdSinceNow;

  // Stores the arguments; does not start watching. `sinceWhen` is where the
  // first stream starts: an id from the past (a `lastEventId` kept from an
  // earlier run) makes it report must-scan for each root, as the source
  // cannot replay history. `latency` is in seconds.
  FileWatcher(std::vector<std::string> pathsToWatch, std::uint64_t sinceWhen, double latency,
              bool receiveFileEvents, ChangeHandler changeHandler);
  // The same for the one path of the file URL `url`.
  FileWatcher(const URL& url, std::uint64_t sinceWhen, double latency, bool receiveFileEvents,
              ChangeHandler changeHandler);
  // Stops first.
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Starts a stream after `lastEventId`; does nothing when started. When the
  // stream cannot start (a missing path, no inotify instance) the watcher
  // stays stopped and the reason is logged as an error.
  void start();
  // Ends the stream; does nothing (and logs nothing) unless started.
  // `lastEventId` keeps its value, so a later `start()` resumes after it.
  void stop();

  const std::vector<std::string>& pathsToWatch() const { return pathsToWatch_; }
  double latency() const { return latency_; }
  bool receiveFileEvents() const { return receiveFileEvents_; }
  bool hasStarted() const { return hasStarted_; }
  std::uint64_t lastEventId() const { return core_->lastEventId; }

 private:
  // What a queued batch may reach: shared with the stream's callback only
  // through a weak reference.
  struct Core {
    ChangeHandler changeHandler;
    std::uint64_t lastEventId = 0;
    std::uint64_t generation = 0;  // bumped by stop(): older streams' batches are stale
  };

  static void eventCallback(const std::weak_ptr<Core>& core, std::uint64_t generation,
                            std::vector<FileEvent> events);

  std::vector<std::string> pathsToWatch_;
  double latency_;
  bool receiveFileEvents_;
  bool hasStarted_ = false;
  std::shared_ptr<Core> core_;
  std::unique_ptr<FileEventStream> streamRef_;
};

}  // namespace nimbrel
