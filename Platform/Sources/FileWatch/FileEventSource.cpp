/*
 * Turns the kernel's inotify records into batches of file events for many streams. One detached
 * thread waits in ppoll on the inotify descriptor and an eventfd, matches each record to the
 * streams using its watch, adds events to their pending lists and, once a stream's latency has run
 * out, hands the list to that stream's queue. An inotify watch covers a single directory, so a
 * tree needs one for each directory in it; streams share watches, and the last user's release
 * removes them. mutex_ guards the streams, watches and ids, and the helpers that change them
 * expect it to be held.
 */
#include "FileWatch/FileEventSource.h"

#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "FileSystem/Directories.h"
#include "FileSystem/SystemCalls.h"
#include "FileWatch/InotifyMask.h"
#include "Foundation/Precondition.h"
#include "Foundation/SystemError.h"

namespace nimbrel {

namespace {

namespace flags = file_event_flags;
using SteadyClock = std::chrono::steady_clock;

// The character after `top` must be a slash, so "/a/bc" is not under "/a/b". A `top` that itself
// ends in a slash, such as "/", needs no such check.
bool isUnder(const std::string& path, const std::string& top) {
  return path == top || (path.size() > top.size() && path.starts_with(top) &&
                         (top.ends_with('/') || path[top.size()] == '/'));
}

// An empty name stands for the directory itself, as in records about the watched item.
std::string joined(const std::string& directory, std::string_view name) {
  if (name.empty()) return directory;
  std::string path = directory;
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

// "/a//" becomes "/a", while "/" stays, so that paths built from a root compare equal to it.
std::string normalisedRoot(std::string root) {
  while (root.size() > 1 && root.ends_with('/')) root.pop_back();
  return root;
}

}  // namespace

Result<FileEventSource*> FileEventSource::shared() {
  static std::mutex creation;
  static FileEventSource* instance = nullptr;
  std::lock_guard lock(creation);
  // On failure `instance` stays null and the descriptors close themselves, so a later call tries
  // again.
  if (instance != nullptr) return instance;
  UniqueFd inotifyFd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!inotifyFd.valid()) return SystemError::fromErrno("inotify_init1");
  UniqueFd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeFd.valid()) return SystemError::fromErrno("eventfd");
  // Never destroyed: its thread may run until the process exits.
  instance = new FileEventSource(std::move(inotifyFd), std::move(wakeFd));
  std::thread([source = instance] { source->run(); }).detach();
  return instance;
}

FileEventSource::FileEventSource(UniqueFd inotifyFd, UniqueFd wakeFd)
    : inotifyFd_(std::move(inotifyFd)), wakeFd_(std::move(wakeFd)) {}

std::uint64_t FileEventSource::currentEventId() {
  std::lock_guard lock(mutex_);
  return ids_.current();
}

Result<std::uint64_t> FileEventSource::addStream(StreamConfig config) {
  std::lock_guard lock(mutex_);
  const std::uint64_t streamId = nextStreamId_++;
  Stream& stream = streams_[streamId];
  for (auto& root : config.roots) stream.roots.push_back(normalisedRoot(std::move(root)));
  // A negative latency counts as zero: events are then due as soon as they are recorded.
  stream.latency = std::max(config.latency, std::chrono::nanoseconds(0));
  stream.fileEvents = config.fileEvents;
  stream.delivery = std::make_shared<Delivery>();
  stream.delivery->queue = config.queue;
  stream.delivery->onBatch = std::move(config.onBatch);
  stream.delivery->onProblem = std::move(config.onProblem);

  for (const auto& root : stream.roots) {
    if (auto watched = watchTree(streamId, root, false, true); !watched) {
      // Roots watched before the failing one are undone too, so a failed call leaves no stream
      // behind. The loop runs over a copy because releaseWatch erases from stream.watches.
      for (int wd : std::vector<int>(stream.watches.begin(), stream.watches.end())) {
        releaseWatch(wd, streamId);
      }
      streams_.erase(streamId);
      return watched.error();
    }
  }

  // Nothing can be replayed: a start from the past asks the caller to rescan.
  if (config.sinceWhen != kFileEventIdSinceNow && config.sinceWhen < ids_.current() &&
      !stream.roots.empty()) {
    for (const auto& root : stream.roots) emitMustScan(stream, root, 0);
    // Pushed after the rescan requests, so it carries the highest id of the group and is delivered
    // last.
    stream.pending.push_back({ids_.next(), stream.roots.front(), flags::historyDone});
    // Replaces the deadline that emitMustScan set from the latency. The wake is needed because the
    // reader may be waiting in ppoll with a later timeout or none.
    stream.flushAt = SteadyClock::now();
    wake();
  }
  return streamId;
}

void FileEventSource::removeStream(std::uint64_t streamId) {
  std::lock_guard lock(mutex_);
  auto found = streams_.find(streamId);
  if (found == streams_.end()) return;
  // Tasks already on the queue share this delivery record and drop their events once they see the
  // flag cleared.
  found->second.delivery->active = false;
  for (int wd : std::vector<int>(found->second.watches.begin(), found->second.watches.end())) {
    releaseWatch(wd, streamId);
  }
  streams_.erase(found);
}

void FileEventSource::simulateQueueOverflowForTesting() {
  // Set before the wake, so that the reader finds the request when it gets up.
  overflowRequested_ = true;
  wake();
}

void FileEventSource::setAddWatchHookForTesting(std::function<int(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  addWatchHook_ = std::move(hook);
}

void FileEventSource::wake() {
  const std::uint64_t one = 1;
  // The result can be ignored: if the counter is too full to add to, the descriptor is already
  // readable and the reader wakes anyway.
  [[maybe_unused]] auto written = ::write(wakeFd_.get(), &one, sizeof one);
}

// ---------------------------------------------------------------------------
// Watches (mutex held)

Result<void> FileEventSource::watchTree(std::uint64_t streamId, const std::string& top,
                                        bool reportEntries, bool isRoot) {
  Stream& stream = streams_.at(streamId);
  // A stack of directories still to visit, in place of recursion, so a deep tree cannot exhaust
  // the call stack.
  std::vector<std::string> directories{top};
  bool topIsDirectory = true;
  if (isRoot) {
    auto status = fileStatus(top);
    if (!status) return status.error();
    topIsDirectory = status->type == FileType::directory;
  }
  while (!directories.empty()) {
    const std::string directory = std::move(directories.back());
    directories.pop_back();
    const bool atRoot = isRoot && directory == top;
    std::uint32_t mask = fileEventWatchMask();
    // Below the root, something swapped for a file or link since it was listed must fail with
    // ENOTDIR and not be followed out of the tree. A root may itself be a file or a link.
    if (!atRoot) mask |= IN_ONLYDIR | IN_DONT_FOLLOW;
    int wd = -1;
    // A nonzero value from the hook is taken as the errno of a failed watch.
    int failure = (!atRoot && addWatchHook_) ? addWatchHook_(directory) : 0;
    if (failure == 0) {
      // The watch is added before the listing below, so an entry made between the two steps is
      // still caught by the watch.
      wd = ::inotify_add_watch(inotifyFd_.get(), directory.c_str(), mask);
      if (wd < 0) failure = errno;
    }
    if (failure != 0) {
      SystemError error(failure, "inotify_add_watch", directory);
      if (atRoot) return error;
      // Gone again before its watch was added: its removal is reported by
      // its parent's watch.
      if (failure == ENOENT || failure == ENOTDIR) continue;
      // One directory that cannot be watched does not fail the stream: the problem is reported and
      // the caller is told to scan that part itself.
      stream.problems.push_back(error);
      emitMustScan(stream, directory, 0);
      continue;
    }
    auto& users = watches_[wd].users;
    // The kernel returns the same descriptor for a directory it already watches, so this stream
    // may be listed here from an earlier pass.
    auto mine = std::find_if(users.begin(), users.end(),
                             [&](const auto& user) { return user.first == streamId; });
    if (mine != users.end()) {
      mine->second = directory;  // moved within the tree: the new name holds
    } else {
      users.emplace_back(streamId, directory);
    }
    stream.watches.insert(wd);
    if (atRoot && !topIsDirectory) continue;

    // A directory that vanished meanwhile lists as nothing: its removal is
    // reported by its parent's watch.
    auto entries = listDirectory(directory);
    if (!entries) continue;
    for (const DirectoryEntry& entry : *entries) {
      const std::string path = joined(directory, entry.name);
      const bool isDirectory = entry.type == FileType::directory;
      if (reportEntries) {
        const std::uint32_t kind = isDirectory                            ? flags::itemIsDir
                                   : entry.type == FileType::symbolicLink ? flags::itemIsSymlink
                                                                          : flags::itemIsFile;
        emit(stream, ids_.next(), path, directory, flags::itemCreated | kind);
      }
      if (isDirectory) directories.push_back(path);
    }
  }
  return success();
}

void FileEventSource::forgetTree(std::uint64_t streamId, const std::string& top) {
  Stream& stream = streams_.at(streamId);
  // Collected first, since releaseWatch erases from the set this loop walks.
  std::vector<int> gone;
  for (int wd : stream.watches) {
    const auto& users = watches_[wd].users;
    for (const auto& [user, path] : users) {
      if (user == streamId && isUnder(path, top)) gone.push_back(wd);
    }
  }
  for (int wd : gone) releaseWatch(wd, streamId);
}

void FileEventSource::releaseWatch(int wd, std::uint64_t streamId) {
  if (auto stream = streams_.find(streamId); stream != streams_.end()) {
    stream->second.watches.erase(wd);
  }
  auto watch = watches_.find(wd);
  if (watch == watches_.end()) return;
  auto& users = watch->second.users;
  std::erase_if(users, [&](const auto& user) { return user.first == streamId; });
  // The descriptor is shared by all streams watching this directory, so the kernel's watch goes
  // only with the last user.
  if (users.empty()) {
    ::inotify_rm_watch(inotifyFd_.get(), wd);
    watches_.erase(watch);
  }
}

void FileEventSource::emit(Stream& stream, std::uint64_t id, const std::string& path,
                           const std::string& directory, std::uint32_t eventFlags) {
  if (stream.fileEvents) {
    // With fileEvents, each change keeps its own entry. Without it, changes with ids 5, 6 and 7 in
    // one directory become a single event with id 5 and no flags, until the next flush empties the
    // list.
    stream.pending.push_back({id, path, eventFlags});
  } else {
    // Per directory: one event for the directory holding the changes.
    const bool known = std::any_of(stream.pending.begin(), stream.pending.end(),
                                   [&](const FileEvent& event) { return event.path == directory; });
    if (!known) stream.pending.push_back({id, directory, 0});
  }
  scheduleFlush(stream);
}

void FileEventSource::emitMustScan(Stream& stream, const std::string& path,
                                   std::uint32_t extraFlags) {
  stream.pending.push_back({ids_.next(), path, flags::mustScanSubDirs | extraFlags});
  scheduleFlush(stream);
}

void FileEventSource::scheduleFlush(Stream& stream) {
  // Only the first change sets the deadline; later ones do not push it back. With a latency of 100
  // ms, changes at 0 and 60 ms both go out at 100 ms, so steady activity cannot hold a batch back.
  if (!stream.flushAt) stream.flushAt = SteadyClock::now() + stream.latency;
}

// ---------------------------------------------------------------------------
// Reader thread

void FileEventSource::run() {
  for (;;) {
    timespec timeout{};
    pollfd fds[2] = {{inotifyFd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
    const bool timed = pollTimeout(timeout);
    if (::ppoll(fds, 2, timed ? &timeout : nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      fatalError("ppoll failed: " + SystemError::fromErrno("ppoll").description());
    }
    if (fds[1].revents & POLLIN) {
      // Reading resets the eventfd to zero; left unread, it would make every following ppoll
      // return at once.
      std::uint64_t count = 0;
      [[maybe_unused]] auto drained = ::read(wakeFd_.get(), &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) readRecords();
    if (overflowRequested_.exchange(false)) {
      std::lock_guard lock(mutex_);
      handleOverflow();
    }
    std::lock_guard lock(mutex_);
    flushDue(SteadyClock::now());
  }
}

bool FileEventSource::pollTimeout(timespec& timeout) {
  std::lock_guard lock(mutex_);
  std::optional<SteadyClock::time_point> earliest;
  for (const auto& [id, stream] : streams_) {
    if (stream.flushAt && (!earliest || *stream.flushAt < *earliest)) earliest = stream.flushAt;
  }
  // No stream has anything due, so ppoll waits without a limit until a descriptor is ready.
  if (!earliest) return false;
  // An overdue deadline gives zero, as ppoll rejects a negative timeout. 1,500,000,000 ns splits
  // into 1 s and 500,000,000 ns.
  const auto left = std::max(SteadyClock::duration(0), *earliest - SteadyClock::now());
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timeout.tv_sec = static_cast<time_t>(nanos / 1'000'000'000);
  timeout.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
  return true;
}

void FileEventSource::readRecords() {
  alignas(inotify_event) char buffer[64 * 1024];
  // Read before the mutex is taken. Records that do not fit in the buffer stay in the kernel's
  // queue, and the next ppoll returns at once for them.
  const ssize_t length =
      retryingOnInterrupt([&] { return ::read(inotifyFd_.get(), buffer, sizeof buffer); });
  if (length <= 0) return;  // EAGAIN / EINTR: poll again
  std::lock_guard lock(mutex_);
  for (ssize_t offset = 0; offset < length;) {
    const auto* record = reinterpret_cast<const inotify_event*>(buffer + offset);
    // The kernel pads the name with NULs; the text ends at the first one.
    const std::string_view name = record->len > 0 ? std::string_view(record->name) : "";
    handleRecord(record->wd, record->mask, name);
    // `len` includes the NUL padding, so a 16-byte header with a 16-byte name field moves the
    // offset by 32, to the next record.
    offset += static_cast<ssize_t>(sizeof(inotify_event) + record->len);
  }
}

void FileEventSource::handleRecord(int wd, std::uint32_t mask, std::string_view name) {
  // Tested before any lookup, since an overflow record belongs to no watch and carries a
  // descriptor of -1.
  if (mask & IN_Q_OVERFLOW) {
    handleOverflow();
    return;
  }
  if (mask & IN_IGNORED) {
    // The kernel dropped the watch (its directory is gone).
    if (auto watch = watches_.find(wd); watch != watches_.end()) {
      for (const auto& user : watch->second.users) {
        if (auto stream = streams_.find(user.first); stream != streams_.end()) {
          stream->second.watches.erase(wd);
        }
      }
      watches_.erase(watch);
    }
    return;
  }
  std::uint32_t eventFlags = fileEventFlagsForInotifyMask(mask);
  auto watch = watches_.find(wd);
  // Records queued before a watch was released can still arrive and are dropped here.
  if (eventFlags == 0 || watch == watches_.end()) return;
  // One id for the change, shared by every stream that sees it.
  const std::uint64_t id = ids_.next();
  // Copied: watching a new directory may change this watch's users.
  const auto users = watch->second.users;
  for (const auto& [streamId, directory] : users) {
    auto found = streams_.find(streamId);
    if (found == streams_.end()) continue;
    const std::string path = joined(directory, name);
    std::uint32_t itemFlags = eventFlags;
    if ((mask & IN_CREATE) && !(mask & IN_ISDIR)) {
      // The record only tells directories from everything else, so a link has to be looked up. If
      // the item is already gone, the flags stay as they were.
      auto status = fileStatus(path, false);
      if (status && status->type == FileType::symbolicLink) {
        itemFlags = (itemFlags & ~flags::itemIsFile) | flags::itemIsSymlink;
      }
    }
    emit(found->second, id, path, directory, itemFlags);
    if (!(mask & IN_ISDIR) || name.empty()) continue;
    // Entries found in a created directory are reported one by one; for a directory moved in, only
    // the move is reported and its subdirectories are watched silently.
    if (mask & IN_CREATE) {
      // Made and perhaps filled before its watch exists: the listing reports
      // what is already there.
      (void)watchTree(streamId, path, true, false);
    } else if (mask & IN_MOVED_TO) {
      (void)watchTree(streamId, path, false, false);
    } else if (mask & IN_MOVED_FROM) {
      // Its watches would otherwise go on reporting under the old path. If it only moved within
      // the tree, the matching IN_MOVED_TO record watches it again under the new one.
      forgetTree(streamId, path);
    }
  }
}

// What was lost cannot be recovered, so each root of every stream is marked for a rescan. Watching
// again is harmless where a watch exists, and a root that has vanished is skipped.
void FileEventSource::handleOverflow() {
  for (auto& [streamId, stream] : streams_) {
    for (const auto& root : stream.roots) {
      emitMustScan(stream, root, flags::kernelDropped);
    }
    // Directories made while records were lost have no watch yet.
    for (const auto& root : std::vector<std::string>(stream.roots)) {
      (void)watchTree(streamId, root, false, true);
    }
  }
}

void FileEventSource::flushDue(SteadyClock::time_point now) {
  for (auto& [id, stream] : streams_) {
    if (!stream.flushAt || *stream.flushAt > now) continue;
    // Cleared so that the next change can start a new latency period.
    stream.flushAt.reset();
    if (stream.pending.empty() && stream.problems.empty()) continue;
    // The task owns the moved lists and shares the delivery record, so it needs nothing from the
    // stream, which may be removed before it runs.
    stream.delivery->queue.async([delivery = stream.delivery, batch = std::move(stream.pending),
                                  problems = std::move(stream.problems)]() mutable {
      if (!delivery->active) return;
      if (delivery->onProblem) {
        for (const auto& problem : problems) {
          delivery->onProblem(problem);
          // Checked again after each call, as the stream may have been removed meanwhile, even by
          // the callback itself.
          if (!delivery->active) return;
        }
      }
      if (!batch.empty() && delivery->onBatch) delivery->onBatch(std::move(batch));
    });
    // A moved-from vector has no guaranteed contents, so both are emptied explicitly before reuse.
    stream.pending.clear();
    stream.problems.clear();
  }
}

}  // namespace nimbrel
