/*
 * Hands a caller's options to the shared event source and keeps the stream id it returns.
 * Watching, batching and delivery happen in the source, so a stream holds no thread or descriptor
 * of its own. That id is what stop() later gives back, also from the destructor.
 */
#include "FileWatch/FileEventStream.h"

#include <chrono>
#include <cmath>

#include "FileWatch/EventIdGenerator.h"
#include "FileWatch/FileEventSource.h"

namespace nimbrel {

namespace {

std::chrono::nanoseconds latencyFromSeconds(double seconds) {
  if (!(seconds > 0)) return std::chrono::nanoseconds(0);  // also NaN
  // A day is longer than anyone waits for a batch; it keeps the sum finite.
  const double capped = std::min(seconds, 86'400.0);
  // 0.25 s becomes 250,000,000 ns; the cap gives 8.64e13, well within 64 bits, and infinity ends
  // there too.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(capped * 1e9)));
}

}  // namespace

Result<std::unique_ptr<FileEventStream>> FileEventStream::start(Options options,
                                                                BatchHandler onBatch,
                                                                ProblemHandler onProblem) {
  auto source = FileEventSource::shared();
  if (!source) return source.error();
  FileEventSource::StreamConfig config;
  config.roots = std::move(options.paths);
  config.sinceWhen = options.sinceWhen;
  config.latency = latencyFromSeconds(options.latency);
  config.fileEvents = options.fileEvents;
  config.queue = options.queue;
  config.onBatch = std::move(onBatch);
  config.onProblem = std::move(onProblem);
  auto id = (*source)->addStream(std::move(config));
  if (!id) return id.error();
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<FileEventStream>(new FileEventStream(*source, *id));
}

FileEventStream::~FileEventStream() { stop(); }

void FileEventStream::stop() {
  // Lets the destructor follow an explicit stop() without removing the id twice.
  if (stopped_) return;
  stopped_ = true;
  source_->removeStream(id_);
}

std::uint64_t FileEventStream::currentEventId() {
  auto source = FileEventSource::shared();
  if (!source) return EventIdGenerator().current();
  return (*source)->currentEventId();
}

}  // namespace nimbrel
