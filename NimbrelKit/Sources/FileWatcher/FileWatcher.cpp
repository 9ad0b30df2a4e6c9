/*
 * Runs one file event stream per started watcher and turns its events into batches for the change
 * handler. The stream's callback holds only a weak reference to the shared Core and the generation
 * current at start(), and eventCallback tests both before using a batch. Core also carries the
 * last event id, so a stopped watcher can start a new stream from there.
 */
#include "FileWatcher/FileWatcher.h"

#include <utility>

#include "Dispatch/DispatchQueue.h"
#include "FileWatch/FileEventStream.h"
#include "Logging/FileLogger.h"

namespace nimbrel {

namespace {
constinit FileLogger logger(&Logger::Category::package);
}  // namespace

FileWatcher::FileWatcher(std::vector<std::string> pathsToWatch, std::uint64_t sinceWhen,
                         double latency, bool receiveFileEvents, ChangeHandler changeHandler)
    : pathsToWatch_(std::move(pathsToWatch)),
      latency_(latency),
      receiveFileEvents_(receiveFileEvents),
      core_(std::make_shared<Core>(Core{std::move(changeHandler), sinceWhen, 0})) {}

FileWatcher::FileWatcher(const URL& url, std::uint64_t sinceWhen, double latency,
                         bool receiveFileEvents, ChangeHandler changeHandler)
    : FileWatcher(std::vector<std::string>{url.path()}, sinceWhen, latency, receiveFileEvents,
                  std::move(changeHandler)) {}

FileWatcher::~FileWatcher() { stop(); }

void FileWatcher::start() {
  if (hasStarted_) return;
  FileEventStream::Options options;
  options.paths = pathsToWatch_;
  // After a restart this is the id of the last accepted batch, no longer the constructor's
  // sinceWhen.
  options.sinceWhen = core_->lastEventId;
  options.latency = latency_;
  options.fileEvents = receiveFileEvents_;
  // Core has no lock; its fields rely on callbacks arriving on the queue where start() and stop()
  // are called.
  options.queue = DispatchQueue::main();
  auto stream = FileEventStream::start(
      std::move(options),
      [core = std::weak_ptr<Core>(core_), generation = core_->generation](
          std::vector<FileEvent> events) { eventCallback(core, generation, std::move(events)); },
      [](const Error& problem) {
        logger->warning("FileWatcher cannot watch a directory", problem);
      });
  if (!stream) {
    logger->error("FileWatcher cannot start", stream.error());
    return;
  }
  streamRef_ = std::move(*stream);
  hasStarted_ = true;
  logger->debug("FileWatcher started");
}

void FileWatcher::stop() {
  if (!hasStarted_) return;
  streamRef_->stop();
  streamRef_.reset();
  // A batch still queued from generation 0 then meets generation 1 and is dropped, even if a new
  // stream has started meanwhile.
  ++core_->generation;
  hasStarted_ = false;
  logger->debug("FileWatcher stopped");
}

void FileWatcher::eventCallback(const std::weak_ptr<Core>& weakCore, std::uint64_t generation,
                                std::vector<FileEvent> events) {
  const std::shared_ptr<Core> core = weakCore.lock();
  // The empty test also guards batch.back() below.
  if (!core || core->generation != generation || events.empty()) return;
  std::vector<FileWatcherEvent> batch;
  batch.reserve(events.size());
  for (auto& event : events) {
    batch.push_back(
        {event.id, std::move(event.path), FileWatcherChange::fromEventFlags(event.flags)});
  }
  core->lastEventId = batch.back().eventId;
  if (!core->changeHandler) return;
  // The task owns copies of the handler and batch, so it still runs if the watcher is stopped or
  // destroyed first.
  DispatchQueue::global(DispatchQoS::utility)
      .async([handler = core->changeHandler, batch = std::move(batch)]() mutable {
        handler(std::move(batch));
      });
}

}  // namespace nimbrel
