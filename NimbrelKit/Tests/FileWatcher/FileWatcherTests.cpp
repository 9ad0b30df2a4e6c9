#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "FileWatch/FileEventStream.h"
#include "FileWatcher/FileWatcher.h"
#include "LogTestSupport/RecordingHandler.h"
#include "Logging/LoggingSystem.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Change = FileWatcherChange;

// Every logger of this process records into one handler. Set at static
// initialisation, before any logger exists, as the factory must be.
std::shared_ptr<testing::RecordingHandler>& recorded() {
  static auto handler = std::make_shared<testing::RecordingHandler>();
  return handler;
}
[[maybe_unused]] const bool kFactoryInstalled = [] {
  LoggingSystem::setFactory([](const Logger::Category&, std::string_view, bool) {
    return std::static_pointer_cast<const LogHandler>(recorded());
  });
  return true;
}();

void writeFile(const fs::path& path, const std::string& text = "x") {
  std::ofstream(path, std::ios::binary) << text;
}

// What the change handler got, from whichever utility thread ran it. A batch
// handed to the utility queue may still run after the watcher and the test
// are gone, so the handler keeps this alive.
struct Received : std::enable_shared_from_this<Received> {
  std::mutex mutex;
  std::vector<FileWatcherEvent> events;
  std::vector<std::optional<std::string>> queues;

  FileWatcher::ChangeHandler handler() {
    return [self = shared_from_this()](std::vector<FileWatcherEvent> batch) {
      std::lock_guard lock(self->mutex);
      self->queues.push_back(DispatchQueue::currentLabel());
      self->events.insert(self->events.end(), batch.begin(), batch.end());
    };
  }
  std::vector<FileWatcherEvent> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
  bool saw(const fs::path& path, Change change) {
    auto all = snapshot();
    return std::any_of(all.begin(), all.end(), [&](const FileWatcherEvent& event) {
      return event.eventPath == path.string() && event.change.contains(change);
    });
  }
};

class FileWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { logsBefore = recorded()->records().size(); }

  std::vector<std::string> newLogMessages() const {
    std::vector<std::string> messages;
    auto records = recorded()->records();
    for (std::size_t i = logsBefore; i < records.size(); ++i)
      messages.push_back(records[i].message);
    return messages;
  }
  bool waitFor(const std::function<bool()>& condition) { return runMainQueueUntil(condition, 10s); }

  testing::ScratchDirectory directory{"nimbrel-filewatcher-"};
  fs::path root = directory.path();
  std::shared_ptr<Received> received = std::make_shared<Received>();
  std::size_t logsBefore = 0;
};

TEST_F(FileWatcherTest, DeliversBatchesOnTheUtilityQueueAndTracksTheLastId) {
  FileWatcher watcher({root.string()}, FileWatcher::sinceNow, 0, true, received->handler());
  EXPECT_EQ(watcher.lastEventId(), FileWatcher::sinceNow);
  watcher.start();
  ASSERT_TRUE(watcher.hasStarted());
  writeFile(root / "a.txt");
  ASSERT_TRUE(waitFor([&] { return received->saw(root / "a.txt", Change::created); }));
  auto events = received->snapshot();
  EXPECT_EQ(events.front().change, (Change{Change::created, Change::isFile}));
  EXPECT_EQ(events.front().filename(), "a.txt");
  {
    std::lock_guard lock(received->mutex);
    EXPECT_EQ(received->queues.front(), "global.utility");
  }
  // The id moves on the main queue when the batch arrives, before the handler runs.
  EXPECT_GE(watcher.lastEventId(), events.back().eventId);
  EXPECT_LT(watcher.lastEventId(), FileWatcher::sinceNow);
}

TEST_F(FileWatcherTest, StartTwiceMakesOneStreamAndStopTwiceLogsOnce) {
  FileWatcher watcher({root.string()}, FileWatcher::sinceNow, 0, true, received->handler());
  watcher.start();
  watcher.start();
  writeFile(root / "once");
  ASSERT_TRUE(waitFor([&] { return received->saw(root / "once", Change::created); }));
  // Let a second stream's copy of the event arrive, if there were one.
  writeFile(root / "marker");
  ASSERT_TRUE(waitFor([&] { return received->saw(root / "marker", Change::created); }));
  auto events = received->snapshot();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [&](const FileWatcherEvent& e) {
                            return e.eventPath == (root / "once").string() &&
                                   e.change.contains(Change::created);
                          }),
            1);
  watcher.stop();
  watcher.stop();
  EXPECT_FALSE(watcher.hasStarted());
  EXPECT_THAT(newLogMessages(),
              ::testing::ElementsAre("FileWatcher started", "FileWatcher stopped"));
}

TEST_F(FileWatcherTest, RestartResumesAfterTheLastEventWithAScanOfTheRoot) {
  FileWatcher watcher({root.string()}, FileWatcher::sinceNow, 0, true, received->handler());
  watcher.start();
  writeFile(root / "before");
  ASSERT_TRUE(waitFor([&] { return received->saw(root / "before", Change::created); }));
  ASSERT_TRUE(waitFor([&] { return watcher.lastEventId() != FileWatcher::sinceNow; }));
  watcher.stop();
  const std::uint64_t lastBeforeStop = watcher.lastEventId();
  // The id moves before the handler runs on the utility queue: wait until the
  // batch that carried it has been handled, so it is not counted as a replay.
  ASSERT_TRUE(waitFor([&] {
    auto all = received->snapshot();
    return std::any_of(all.begin(), all.end(),
                       [&](const FileWatcherEvent& e) { return e.eventId >= lastBeforeStop; });
  }));
  writeFile(root / "while-stopped");
  const std::size_t seenBeforeRestart = received->snapshot().size();

  watcher.start();
  const Change mustScan = Change::fromEventFlags(file_event_flags::mustScanSubDirs);
  ASSERT_TRUE(waitFor([&] { return received->saw(root, mustScan); }));
  auto events = received->snapshot();
  const FileWatcherEvent& first = events[seenBeforeRestart];
  EXPECT_EQ(first.eventPath, root.string());
  EXPECT_EQ(first.change, mustScan);
  EXPECT_GT(first.eventId, lastBeforeStop);
  EXPECT_TRUE(waitFor(
      [&] { return received->saw(root, Change::fromEventFlags(file_event_flags::historyDone)); }));
}

TEST_F(FileWatcherTest, WatcherThatCannotStartStaysStoppedAndSaysWhy) {
  FileWatcher watcher(URL::fileURL((root / "missing").string()), FileWatcher::sinceNow, 0, true,
                      received->handler());
  EXPECT_EQ(watcher.pathsToWatch(), std::vector<std::string>{(root / "missing").string()});
  watcher.start();
  EXPECT_FALSE(watcher.hasStarted());
  auto records = recorded()->records();
  ASSERT_GT(records.size(), logsBefore);
  const auto& last = records.back();
  EXPECT_EQ(last.level, Logger::Level::error);
  EXPECT_EQ(last.message, "FileWatcher cannot start");
  ASSERT_TRUE(last.metadata.has_value());
  watcher.stop();  // not started: nothing to log
  EXPECT_EQ(recorded()->records().size(), records.size());
}

// Waits until a batch of the watcher for the next change below `root` has
// been queued on the main queue: a second stream on another queue sees the
// same record, and the source queues both under one lock, which
// `currentEventId` waits for.
class BatchQueuedSignal {
 public:
  explicit BatchQueuedSignal(const fs::path& root) {
    auto stream =
        FileEventStream::start({.paths = {root.string()}, .queue = DispatchQueue("signal")},
                               [queued = queued_](std::vector<FileEvent>) {
                                 (void)FileEventStream::currentEventId();
                                 *queued = true;
                               });
    EXPECT_TRUE(stream);
    if (stream) stream_ = std::move(*stream);
  }
  void wait() const {
    while (!*queued_) std::this_thread::yield();
  }

 private:
  std::shared_ptr<std::atomic<bool>> queued_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<FileEventStream> stream_;
};

TEST_F(FileWatcherTest, BatchArrivingAfterDestructionIsDropped) {
  BatchQueuedSignal signal(root);
  auto watcher = std::make_unique<FileWatcher>(std::vector<std::string>{root.string()},
                                               FileWatcher::sinceNow, 0, true, received->handler());
  watcher->start();
  writeFile(root / "late");
  signal.wait();
  watcher.reset();
  drainMainQueue();
  DispatchQueue::global(DispatchQoS::utility).sync([] {});
  EXPECT_TRUE(received->snapshot().empty());
}

TEST_F(FileWatcherTest, PerDirectoryModeReportsTheDirectoryWithNoItemFlags) {
  fs::create_directory(root / "sub");
  FileWatcher watcher({root.string()}, FileWatcher::sinceNow, 0.02, false, received->handler());
  watcher.start();
  writeFile(root / "sub" / "file");
  ASSERT_TRUE(waitFor([&] { return !received->snapshot().empty(); }));
  const auto first = received->snapshot().front();
  EXPECT_EQ(first.eventPath, (root / "sub").string());
  EXPECT_EQ(first.change, Change());
}

}  // namespace
}  // namespace nimbrel
