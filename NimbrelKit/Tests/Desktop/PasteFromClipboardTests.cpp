/*
 * Checks that a paste request becomes a key press and release of Command-V, posted on the main
 * thread. Two tests use a backend that only records, to tell an immediate post from one queued by
 * another thread; the third sends through a real X server and reads back what the focused window
 * received. Each test drains the main queue first, which both claims the main thread and clears
 * earlier work.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Desktop/PasteFromClipboard.h"
#include "DesktopTestSupport/PrivateXServer.h"
#include "DesktopTestSupport/X11KeyRecorder.h"
#include "Dispatch/MainQueueDriver.h"

namespace nimbrel {
namespace {

struct Posted {
  std::uint16_t key;
  bool down;
  std::uint64_t flags;
  bool operator==(const Posted&) const = default;
};

class RecordingBackend final : public KeyEventBackend {
 public:
  std::string name() const override { return "recording"; }
  Result<void> postKey(std::uint16_t key, bool down, std::uint64_t flags) override {
    // The paste can be requested on one thread and the events read on another, so both sides take
    // the lock.
    std::lock_guard lock(mutex_);
    posted_.push_back({key, down, flags});
    return success();
  }
  // Returns a copy made under the lock, so the caller compares a list that can no longer change.
  std::vector<Posted> posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Posted> posted_;
};

// Key 9 goes down and then up, with the same flags on both events.
const std::vector<Posted> kCommandV = {{9, true, 0x100000}, {9, false, 0x100000}};

TEST(PasteFromClipboardTest, OnTheMainThreadPostsCommandVAtOnce) {
  drainMainQueue();  // makes this thread the main thread
  RecordingBackend backend;
  pasteFromClipboard(&backend);
  EXPECT_EQ(backend.posted(), kCommandV);
}

TEST(PasteFromClipboardTest, FromAnotherThreadReturnsFirstAndPostsOnTheMainQueue) {
  drainMainQueue();
  RecordingBackend backend;
  // join() returns only once the paste call has. Nothing runs the main queue meanwhile, so a call
  // that waited for its own post would hang here; the empty list then shows it was merely queued.
  std::thread([&backend] { pasteFromClipboard(&backend); }).join();
  EXPECT_TRUE(backend.posted().empty());
  drainMainQueue();
  EXPECT_EQ(backend.posted(), kCommandV);
}

TEST(PasteFromClipboardTest, DeliversControlVToTheFocusedXWindow) {
  auto server = testing::PrivateXServer::start();
  if (!server) GTEST_SKIP() << "No private X server: " << server.error().localizedDescription();
  // The recorder must be listening before the paste, or the first events could be missed.
  auto recorder = testing::X11KeyRecorder::open((*server)->displayName());
  ASSERT_TRUE(recorder.ok()) << recorder.error().localizedDescription();
  auto backend = openX11KeyEventBackend((*server)->displayName());
  ASSERT_TRUE(backend.ok()) << backend.error().localizedDescription();

  drainMainQueue();
  pasteFromClipboard(backend->get());

  using Key = testing::X11KeyRecorder::KeyEvent;
  // Two posted events become four, because Control is pressed and released around the V. X reports
  // the modifiers as they were just before each event, so pressing Control_L shows false and
  // releasing it shows true.
  EXPECT_EQ((*recorder)->waitForKeyEvents(4, std::chrono::seconds(5)),
            (std::vector<Key>{{true, "Control_L", false},
                              {true, "v", true},
                              {false, "v", true},
                              {false, "Control_L", true}}));
}

}  // namespace
}  // namespace nimbrel
