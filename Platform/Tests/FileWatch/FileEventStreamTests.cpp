/*
 * Runs event streams against real changes in a scratch directory and checks which events arrive.
 * The stream delivers batches to the main queue, which runs only while the test thread drives it,
 * so the handlers fill the fixture's vectors without a lock. Most tests start the stream, change
 * files, then wait for a condition on the collected events. Where events may have been lost or
 * cannot be had, a request to scan takes their place. The event source behind the streams is
 * shared by the process, so hooks set on it have to be cleared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/MainQueueDriver.h"
#include "FileWatch/FileEventSource.h"
#include "FileWatch/FileEventStream.h"
#include "Foundation/SystemError.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
namespace f = file_event_flags;
using namespace std::chrono_literals;

// Opening truncates a file that exists, so a second call on the same path is a modification and
// not a creation. The temporary stream closes at the end of the statement.
void writeFile(const fs::path& path, const std::string& text = "x") {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory per test and a stream on it whose batches land in
// `events` on the main queue, which the test thread drives.
class FileEventStreamTest : public ::testing::Test {
 protected:
  // The stream goes first, while the fixture members its handlers use still exist. The hook sits
  // on the shared source and would otherwise stay in force for the next test.
  void TearDown() override {
    stream.reset();
    if (auto source = FileEventSource::shared()) (*source)->setAddWatchHookForTesting({});
  }

  void startStream(FileEventStream::Options options = {}) {
    // Tests that change other options can leave the paths empty and still watch the root.
    if (options.paths.empty()) options.paths = {root.string()};
    auto started = FileEventStream::start(
        options,
        [this](std::vector<FileEvent> batch) {
          ++batches;
          events.insert(events.end(), batch.begin(), batch.end());
        },
        [this](const Error& error) { problems.push_back(error); });
    // A failed assertion here returns from this helper and not from the test, which then goes on
    // with no stream.
    ASSERT_TRUE(started) << started.error().description();
    stream = std::move(*started);
  }

  // Returns as soon as the condition holds; the 10 seconds matter just when something is missing.
  bool waitFor(const std::function<bool()>& condition) { return runMainQueueUntil(condition, 10s); }
  bool sawEvent(const fs::path& path, std::uint32_t flags) const {
    return std::any_of(events.begin(), events.end(), [&](const FileEvent& event) {
      // All the requested flags must be present, but others may be too. With flags of 0, any event
      // for the path matches.
      return event.path == path.string() && (event.flags & flags) == flags;
    });
  }
  bool waitForEvent(const fs::path& path, std::uint32_t flags) {
    return waitFor([&] { return sawEvent(path, flags); });
  }

  testing::ScratchDirectory scratch{"nimbrel-filewatch-"};
  // Declared after the scratch directory because it is initialised from it.
  fs::path root = scratch.path();
  std::unique_ptr<FileEventStream> stream;
  std::vector<FileEvent> events;
  std::vector<Error> problems;
  int batches = 0;
};

TEST_F(FileEventStreamTest, ReportsEachKindOfChangeWithItsFlags) {
  startStream();
  writeFile(root / "a.txt");
  writeFile(root / "a.txt", "more");
  fs::create_directory(root / "dir");
  fs::rename(root / "a.txt", root / "b.txt");
  fs::permissions(root / "b.txt", fs::perms::owner_read);
  fs::remove(root / "b.txt");
  fs::remove(root / "dir");

  struct Case {
    fs::path path;
    std::uint32_t flags;
  } cases[] = {
      {root / "a.txt", f::itemCreated | f::itemIsFile},
      {root / "a.txt", f::itemModified | f::itemIsFile},
      {root / "dir", f::itemCreated | f::itemIsDir},
      {root / "a.txt", f::itemRenamed | f::itemIsFile},
      {root / "b.txt", f::itemRenamed | f::itemIsFile},
      {root / "b.txt", f::itemInodeMetaMod | f::itemIsFile},
      {root / "b.txt", f::itemRemoved | f::itemIsFile},
      {root / "dir", f::itemRemoved | f::itemIsDir},
  };
  // The removal of the directory is the last change made, so its arrival means the events for the
  // earlier changes should be here too.
  ASSERT_TRUE(waitForEvent(root / "dir", f::itemRemoved));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " " + std::to_string(c.flags));
    EXPECT_TRUE(sawEvent(c.path, c.flags));
  }
  // Ids must rise strictly over the whole sequence, across the borders between batches as well.
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_GT(events[i].id, events[i - 1].id);
  EXPECT_TRUE(problems.empty());
}

TEST_F(FileEventStreamTest, DirectoriesMadeLaterAreWatchedAlsoWhenFilledAtOnce) {
  startStream();
  // Made and filled before the reader thread can add a watch for them.
  fs::create_directories(root / "new" / "deeper");
  writeFile(root / "new" / "deeper" / "early.txt");
  // Inotify reports nothing from before a watch was added. If the file came first, its creation
  // has to be found by looking into the new directory.
  ASSERT_TRUE(waitForEvent(root / "new" / "deeper" / "early.txt", f::itemCreated | f::itemIsFile));
  EXPECT_TRUE(sawEvent(root / "new" / "deeper", f::itemCreated | f::itemIsDir));

  // Shows that the nested directory is really being watched, beyond having been looked through
  // once.
  writeFile(root / "new" / "deeper" / "late.txt");
  EXPECT_TRUE(waitForEvent(root / "new" / "deeper" / "late.txt", f::itemCreated));
}

TEST_F(FileEventStreamTest, DirectoryMovedWithinTheTreeIsReportedUnderItsNewName) {
  fs::create_directories(root / "old" / "inner");
  startStream();
  fs::rename(root / "old", root / "renamed");
  // An inotify watch stays with a directory when it is renamed, so the paths recorded for the
  // moved tree must be updated. Waiting here makes sure the rename has been handled before the
  // next file is made.
  ASSERT_TRUE(waitForEvent(root / "renamed", f::itemRenamed | f::itemIsDir));
  writeFile(root / "renamed" / "inner" / "f.txt");
  EXPECT_TRUE(waitForEvent(root / "renamed" / "inner" / "f.txt", f::itemCreated));
  // Flags of 0 make this fail on any event under the old path, whatever its kind.
  EXPECT_FALSE(sawEvent(root / "old" / "inner" / "f.txt", 0));
}

TEST_F(FileEventStreamTest, BurstOfCreationsLosesNoneOrAsksForAScan) {
  startStream();
  // Meant to be enough to strain the kernel's event queue, which is bounded. Losing events is
  // acceptable as long as a scan is asked for.
  constexpr int kFiles = 10'000;
  for (int i = 0; i < kFiles; ++i) writeFile(root / ("f" + std::to_string(i)), "");
  // A set counts a path once, even if its creation is reported twice.
  std::set<std::string> created;
  bool mustScan = false;
  std::size_t seen = 0;
  ASSERT_TRUE(waitFor([&] {
    // The condition is tested repeatedly while events keep being appended. The position is kept
    // between calls, so each event is looked at once and not 10,000 times over.
    for (; seen < events.size(); ++seen) {
      const FileEvent& event = events[seen];
      if (event.flags & f::mustScanSubDirs) mustScan = true;
      if (event.flags & f::itemCreated) created.insert(event.path);
    }
    return mustScan || created.size() == kFiles;
  }));
  if (!mustScan) {
    EXPECT_EQ(created.size(), static_cast<std::size_t>(kFiles));
  }
}

TEST_F(FileEventStreamTest, StartFromThePastAsksForAScanOfEachRoot) {
  fs::create_directory(root / "second");
  // An id just below the current one makes the stream start in the past, where it has no record of
  // what changed.
  const std::uint64_t past = FileEventStream::currentEventId() - 1;
  startStream({.paths = {root.string(), (root / "second").string()}, .sinceWhen = past});
  ASSERT_TRUE(waitFor([&] { return events.size() >= 3; }));
  // Two roots give two scan requests in the order of the paths, and one closing event for the
  // first root makes three.
  ASSERT_EQ(events.size(), 3u);
  // The id cannot be known in advance, so the event's own is used and the comparison rests on path
  // and flags.
  EXPECT_EQ(events[0], (FileEvent{events[0].id, root.string(), f::mustScanSubDirs}));
  EXPECT_EQ(events[1], (FileEvent{events[1].id, (root / "second").string(), f::mustScanSubDirs}));
  EXPECT_EQ(events[2], (FileEvent{events[2].id, root.string(), f::historyDone}));
  EXPECT_GT(events[0].id, past);
}

TEST_F(FileEventStreamTest, QueueOverflowIsReportedAsKernelDroppedAndWatchesAreRenewed) {
  startStream();
  auto source = FileEventSource::shared();
  ASSERT_TRUE(source);
  (*source)->simulateQueueOverflowForTesting();
  ASSERT_TRUE(waitForEvent(root, f::mustScanSubDirs | f::kernelDropped));
  // Made after the overflow. An event for a file inside it needs both a working watch on the root
  // and a new one for this directory.
  fs::create_directory(root / "after");
  writeFile(root / "after" / "f");
  EXPECT_TRUE(waitForEvent(root / "after" / "f", f::itemCreated));
}

TEST_F(FileEventStreamTest, DirectoryThatCannotBeWatchedAsksForItsScan) {
  // The hook decides the outcome of adding a watch: an errno makes it fail, 0 lets it through.
  // ENOSPC is what inotify reports when the user's limit on watches is reached.
  auto source = FileEventSource::shared();
  ASSERT_TRUE(source);
  (*source)->setAddWatchHookForTesting(
      [](const std::string& path) { return path.ends_with("/full") ? ENOSPC : 0; });
  // The root's path does not end in "/full", so starting succeeds and the failure comes later, for
  // the directory made below.
  startStream();
  fs::create_directory(root / "full");
  ASSERT_TRUE(waitForEvent(root / "full", f::mustScanSubDirs));
  // The failure reaches the error handler once, in addition to the scan event that tells the
  // client what to do about it.
  ASSERT_EQ(problems.size(), 1u);
  ASSERT_TRUE(problems[0].is<SystemError>());
  EXPECT_EQ(problems[0].as<SystemError>()->errnoValue(), ENOSPC);
  EXPECT_EQ(problems[0].as<SystemError>()->subject(), (root / "full").string());
}

TEST_F(FileEventStreamTest, PerDirectoryModeReportsTheParentOncePerBatch) {
  fs::create_directory(root / "sub");
  // The empty path list is replaced by the root in startStream. The latency leaves time for both
  // writes to fall into one batch.
  startStream({.paths = {}, .latency = 0.05, .fileEvents = false});
  writeFile(root / "sub" / "a");
  writeFile(root / "sub" / "b");
  ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].path, (root / "sub").string());
  // In this mode an event says that something in the directory changed, without telling what.
  EXPECT_EQ(events[0].flags, 0u);
  const auto subEvents = std::count_if(events.begin(), events.end(), [&](const FileEvent& e) {
    return e.path == (root / "sub").string();
  });
  // The two writes may still land in separate batches, so the bound is the number of batches and
  // not 1.
  EXPECT_LE(subEvents, batches);
}

TEST_F(FileEventStreamTest, MissingRootFailsToStartWithTheReason) {
  // The reason comes back from start itself, so the main queue need not be run.
  auto started = FileEventStream::start({.paths = {(root / "missing").string()}},
                                        [](std::vector<FileEvent>) {});
  ASSERT_FALSE(started);
  ASSERT_TRUE(started.error().is<SystemError>());
  EXPECT_EQ(started.error().as<SystemError>()->errnoValue(), ENOENT);
  EXPECT_EQ(started.error().as<SystemError>()->subject(), (root / "missing").string());
}

TEST_F(FileEventStreamTest, BatchQueuedBeforeStopIsDropped) {
  startStream();
  // A second stream on another queue tells when the first one's batch for
  // the same record has been queued: both are flushed under the source's
  // lock, which `currentEventId` waits for.
  auto queued = std::make_shared<std::atomic<bool>>(false);
  auto signal = FileEventStream::start({.paths = {root.string()}, .queue = DispatchQueue("signal")},
                                       [queued](std::vector<FileEvent>) {
                                         (void)FileEventStream::currentEventId();
                                         *queued = true;
                                       });
  ASSERT_TRUE(signal);
  // Both streams watch the root, so this one file gives each of them a batch.
  writeFile(root / "a");
  while (!*queued) std::this_thread::yield();
  // The first stream's batch is waiting on the main queue, which this thread has not run since the
  // file was made. Draining it after the stop must therefore drop the batch instead of delivering
  // it.
  stream->stop();
  drainMainQueue();
  EXPECT_TRUE(events.empty());
  (*signal)->stop();
}

}  // namespace
}  // namespace nimbrel
