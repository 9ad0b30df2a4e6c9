/*
 * Tests that changes made by another process, or through another store object of this one, reach
 * observers exactly once. GatedChild forks the writer before the parent opens its store and holds
 * it at a pipe; the parent subscribes, releases the child and checks its exit status. Deliveries
 * records what a handler is told, under a mutex because calls can come from the monitor's thread,
 * and waits with a time limit. To show that nothing more arrives, tests run the monitor's check by
 * hand instead of sleeping.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Defaults/DefaultsChangeMonitor.h"
#include "Defaults/UserDefaults.h"
#include "Platform/Tests/Defaults/StoreTestSupport.h"

namespace nimbrel {
namespace {

constexpr const char* kDomain = "com.example.external";

// A child process forked before the parent touches the store (SQLite's
// connections must not cross a fork), which runs `body` once released.
class GatedChild {
 public:
  explicit GatedChild(std::function<int()> body) {
    if (::pipe(gate_) != 0) ADD_FAILURE() << "pipe failed";
    pid_ = ::fork();
    // The child must close its own copy of the write end, or its read would never see end of file
    // when the parent drops the gate without releasing it.
    if (pid_ == 0) {
      ::close(gate_[1]);
      char byte = 0;
      // End of file instead of a byte means the parent gave up, so the child leaves with 20 and
      // never runs the body. Using _exit keeps it from running the test program's teardown.
      if (::read(gate_[0], &byte, 1) != 1) ::_exit(20);
      ::_exit(body());
    }
    ::close(gate_[0]);
  }
  // The gate has to close before the wait: that ends the read of a child still held there, which
  // would otherwise leave waitpid blocked for good.
  ~GatedChild() {
    if (gate_[1] >= 0) ::close(gate_[1]);
    if (pid_ > 0 && !waited_) ::waitpid(pid_, nullptr, 0);
  }
  // A copy would close the same descriptor and wait for the same child a second time.
  GatedChild(const GatedChild&) = delete;
  GatedChild& operator=(const GatedChild&) = delete;

  // Lets the child run and returns its exit status (-1: it did not exit).
  int release() {
    const char byte = 1;
    // On failure the gate stays open and the child unwaited, which leaves both to the destructor.
    if (::write(gate_[1], &byte, 1) != 1) return -1;
    ::close(gate_[1]);
    // Keeps the destructor from closing this number again, since the system may have given it to
    // another file by then.
    gate_[1] = -1;
    int status = 0;
    // Set ahead of the wait, so the destructor does not repeat it even when this one fails.
    waited_ = true;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    // The exit status only means something after a normal exit; a child killed by a signal gives
    // -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int gate_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool waited_ = false;
};

// What an observer was told, readable from the test thread.
class Deliveries {
 public:
  // The handler keeps a pointer to this object, which must therefore outlive the observer. The
  // tests declare it before the observer, so it is destroyed after it.
  UserDefaults::Handler handler() {
    return [this](const std::optional<Value>& value) {
      std::lock_guard lock(mutex_);
      values_.push_back(value);
      changed_.notify_all();
    };
  }
  // Waits (in real time, bounded) until `count` deliveries arrived.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so deliveries that came earlier count. It asks for
    // at least the count; the exact number is checked later by comparing the values.
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return values_.size() >= count; });
  }
  std::vector<std::optional<Value>> values() {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::optional<Value>> values_;
};

TEST(UserDefaultsExternalChanges, AnotherProcessesWritesAndRemovalsReachObserversOnce) {
  testing::ScratchDirectory directory;
  // Each step has its own exit code, so a failed release shows which one went wrong.
  GatedChild child([&] {
    auto store = UserDefaults::open(kDomain, directory.path());
    if (!store) return 10;
    if (!(*store)->set("fontSize", 14)) return 11;
    if (!(*store)->set("untouched", "same")) return 12;  // written again with the same value
    if (!(*store)->remove("theme")) return 13;
    return 0;
  });
  auto store = UserDefaults::open(kDomain, directory.path());
  ASSERT_TRUE(store.ok()) << store.error().description();
  // Both keys are set before anyone subscribes. The child's removal of theme is then a real
  // change, while its write of untouched changes nothing and must stay silent.
  ASSERT_TRUE((*store)->set("theme", "dark").ok());
  ASSERT_TRUE((*store)->set("untouched", "same").ok());

  Deliveries fontSize, theme, untouched;
  auto fontObserver = (*store)->observe("fontSize", fontSize.handler());
  auto themeObserver = (*store)->observe("theme", theme.handler());
  auto untouchedObserver = (*store)->observe("untouched", untouched.handler());

  ASSERT_EQ(child.release(), 0);
  ASSERT_TRUE(fontSize.waitFor(1));
  ASSERT_TRUE(theme.waitFor(1));
  // A check after the monitor's own finds nothing new.
  auto monitor = DefaultsChangeMonitor::acquire(kDomain, (*store)->path());
  ASSERT_TRUE(monitor.ok());
  (*monitor)->checkNow();
  // A repeated announcement would show up here as a second element.
  EXPECT_EQ(fontSize.values(), (std::vector<std::optional<Value>>{Value(14)}));
  EXPECT_EQ(theme.values(), (std::vector<std::optional<Value>>{std::nullopt}));
  EXPECT_TRUE(untouched.values().empty());
}

TEST(UserDefaultsExternalChanges, ThisProcessesWritesThroughAnotherObjectAreAnnouncedOnce) {
  testing::ScratchDirectory directory;
  auto observed = UserDefaults::open(kDomain, directory.path());
  auto writer = UserDefaults::open(kDomain, directory.path());
  ASSERT_TRUE(observed.ok() && writer.ok());
  Deliveries deliveries;
  auto observer = (*observed)->observe("fontSize", deliveries.handler());

  // Setting, removing and setting again gives three separate notices, which must not be merged
  // into the final value.
  ASSERT_TRUE((*writer)->set("fontSize", 12).ok());
  ASSERT_TRUE((*writer)->remove("fontSize").ok());
  ASSERT_TRUE((*writer)->set("fontSize", 13).ok());
  ASSERT_EQ(deliveries.values().size(), 3u);  // told on this thread, at once

  auto monitor = DefaultsChangeMonitor::acquire(kDomain, (*observed)->path());
  ASSERT_TRUE(monitor.ok());
  (*monitor)->checkNow();
  EXPECT_EQ(deliveries.values(),
            (std::vector<std::optional<Value>>{Value(12), std::nullopt, Value(13)}));
}

TEST(UserDefaultsExternalChanges, AnObserverMayEndTheLastSubscriptionFromTheMonitorsThread) {
  testing::ScratchDirectory directory;
  GatedChild child([&] {
    auto store = UserDefaults::open(kDomain, directory.path());
    return store && (*store)->set("fontSize", 15) ? 0 : 10;
  });
  auto store = UserDefaults::open(kDomain, directory.path());
  ASSERT_TRUE(store.ok());

  std::mutex mutex;
  std::condition_variable ended;
  std::unique_ptr<KeyObserver> observer;
  bool done = false;
  {
    // The lock is held until observer is assigned, so a handler running early on another thread
    // waits instead of finding it null.
    std::lock_guard lock(mutex);
    observer = (*store)->observe("fontSize", [&](const std::optional<Value>&) {
      // The token is moved out under the lock but destroyed after the lock is released, so ending
      // the subscription never runs with the test's mutex held.
      std::unique_ptr<KeyObserver> self;
      {
        std::lock_guard inner(mutex);
        self = std::move(observer);
      }
      self.reset();  // the monitor goes with its last observer, on its own thread
      std::lock_guard inner(mutex);
      done = true;
      ended.notify_all();
    });
  }
  ASSERT_EQ(child.release(), 0);
  std::unique_lock lock(mutex);
  // If ending the subscription blocked on the monitor's own thread, done would stay false and this
  // wait would give up after ten seconds.
  EXPECT_TRUE(ended.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
}

TEST(UserDefaultsExternalChanges, ADomainObserverHearsEveryKeyFromEitherSide) {
  testing::ScratchDirectory directory;
  GatedChild child([&] {
    auto store = UserDefaults::open(kDomain, directory.path());
    return store && (*store)->set("b", 2) ? 0 : 10;
  });
  auto store = UserDefaults::open(kDomain, directory.path());
  ASSERT_TRUE(store.ok());
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::optional<Value>>> heard;
  auto observer =
      (*store)->observeAll([&](const std::string& key, const std::optional<Value>& value) {
        std::lock_guard lock(mutex);
        heard.emplace_back(key, value);
        changed.notify_all();
      });
  EXPECT_EQ(observer->key(), "");
  // This write is announced before set returns, and the child is still held at its gate, so the
  // expected order of a before b is certain.
  ASSERT_TRUE((*store)->set("a", 1).ok());
  ASSERT_EQ(child.release(), 0);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return heard.size() >= 2; }));
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::optional<Value>>>{{"a", Value(1)},
                                                                              {"b", Value(2)}}));
}

TEST(UserDefaultsExternalChanges, InMemoryStoresNeedNoMonitor) {
  auto store = UserDefaults::inMemory(kDomain);
  Deliveries deliveries;
  auto observer = store->observe("fontSize", deliveries.handler());
  ASSERT_TRUE(store->set("fontSize", 1).ok());
  // Read without waiting, because an in-memory store tells its observers during set.
  EXPECT_EQ(deliveries.values(), (std::vector<std::optional<Value>>{Value(1)}));
}

}  // namespace
}  // namespace nimbrel
