#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "FileWatch/FileEvent.h"
#include "Foundation/Error.h"
#include "Foundation/Result.h"

namespace nimbrel {

class FileEventSource;

// A running stream of file events below a set of roots, fed by the process's
// one inotify instance (FileEventSource.h). Every stream is recursive:
// directories made below a root later are watched as they appear, and the
// entries of a directory that was filled before its watch was added are
// reported as created (found by listing it), so nothing made in between is
// missed; an entry can then be reported twice.
//
// What inotify cannot do is reported rather than hidden:
//   - there is no history: a stream started from a past `sinceWhen` delivers,
//     first, one event per root with `mustScanSubDirs`, then one with
//     `historyDone` (path: the first root), so the caller rescans;
//   - a kernel queue overflow delivers `mustScanSubDirs | kernelDropped` for
//     every root of every stream, and the roots are walked again for
//     directories whose creation was lost;
//   - a directory below a root that cannot be watched (too many watches,
//     permission) is delivered as `mustScanSubDirs` for its path, and the
//     problem goes to the problem handler.
//
// Owned by its caller; destroying it stops it. Not copyable.
class FileEventStream {
 public:
  struct Options {
    std::vector<std::string> paths;
    // Events after this id are wanted; kFileEventIdSinceNow for none before now.
    std::uint64_t sinceWhen = kFileEventIdSinceNow;
    // How long events are collected into one batch after the first one, in
    // seconds; 0 delivers what one read of the kernel queue brought.
    double latency = 0;
    // Per-file events (true), or per-directory ones (false): the path of the
    // directory holding what changed, flags 0, once per batch.
    bool fileEvents = true;
    // Where the handlers run.
    DispatchQueue queue = DispatchQueue::main();
  };
  // Gets each batch, never empty, ids rising, batches in order.
  using BatchHandler = std::function<void(std::vector<FileEvent>)>;
  // Gets what went wrong with one directory's watch (a `SystemError`).
  using ProblemHandler = std::function<void(const Error&)>;

  // Starts a stream. Fails (with a `SystemError` naming the call and the path)
  // when the inotify instance cannot be made or a root cannot be watched
  // (missing, not reachable, no watches left); nothing is left running then.
  static Result<std::unique_ptr<FileEventStream>> start(Options options, BatchHandler onBatch,
                                                        ProblemHandler onProblem = {});

  ~FileEventStream();
  FileEventStream(const FileEventStream&) = delete;
  FileEventStream& operator=(const FileEventStream&) = delete;

  // Stops watching. A batch already queued for the handler is dropped if it
  // has not started: on the handlers' queue, no handler runs after `stop()`.
  // From another thread, one call in progress may still finish. Idempotent.
  void stop();

  // The smallest id a new event can get: every id handed out so far is lower.
  static std::uint64_t currentEventId();

 private:
  FileEventStream(FileEventSource* source, std::uint64_t id) : source_(source), id_(id) {}

  FileEventSource* source_;
  std::uint64_t id_;
  bool stopped_ = false;
};

}  // namespace nimbrel
