#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Link/LinkDiagnostics.h"
#include "Link/RemoteObjectProxy.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel::testing {

// Upper bound for waiting on an event that should come almost at once; only
// reached when the code under test is broken.
inline constexpr std::chrono::seconds kEventTimeout{10};

// A condition that threads of the link signal and the test waits for.
class Waiter {
 public:
  // Notifies under the lock, so a test that saw the change and destroys the
  // waiter cannot race the notifying thread.
  void notify(const std::function<void()>& change = {}) {
    std::lock_guard lock(mutex_);
    if (change) change();
    condition_.notify_all();
  }
  // Waits until `condition` (checked under the lock) holds.
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    return condition_.wait_for(lock, kEventTimeout, condition);
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
};

// Captures the link's diagnostic records for the lifetime of the object.
class DiagnosticsRecorder {
 public:
  DiagnosticsRecorder() {
    previous_ = setLinkDiagnosticsHandler([this](const LinkDiagnostic& record) {
      waiter_.notify([&] { records_.push_back(record); });
    });
  }
  ~DiagnosticsRecorder() { setLinkDiagnosticsHandler(previous_); }

  // Waits for a record with `message` whose metadata "connection" (or
  // "service") starts with `subject` when given.
  bool waitForRecord(const std::string& message, const std::string& subject = {}) {
    return waiter_.waitFor([&] { return find(message, subject) != nullptr; });
  }
  std::vector<LinkDiagnostic> records() {
    std::lock_guard lock(waiter_.mutex());
    return records_;
  }
  std::string metadata(const std::string& message, const std::string& key) {
    std::lock_guard lock(waiter_.mutex());
    const LinkDiagnostic* record = find(message, {});
    if (record == nullptr) return {};
    for (const auto& [k, v] : record->metadata) {
      if (k == key) return v;
    }
    return {};
  }

 private:
  const LinkDiagnostic* find(const std::string& message, const std::string& subject) const {
    for (const auto& record : records_) {
      if (record.message != message) continue;
      if (subject.empty()) return &record;
      for (const auto& [key, value] : record.metadata) {
        if ((key == "connection" || key == "service") && value.starts_with(subject)) return &record;
      }
    }
    return nullptr;
  }

  Waiter waiter_;
  std::vector<LinkDiagnostic> records_;
  LinkDiagnosticsHandler previous_;
};

// A private runtime and state directory for one test, set as
// NIMBREL_RUNTIME_DIR and XDG_STATE_HOME (before the test starts threads).
class TemporaryRuntime {
 public:
  TemporaryRuntime() : directory_("nimbrel-link-test-", "/tmp"), path_(directory_.path()) {
    ::setenv("NIMBREL_RUNTIME_DIR", path_.c_str(), 1);
    ::setenv("XDG_STATE_HOME", path_.c_str(), 1);
  }
  ~TemporaryRuntime() {
    ::unsetenv("NIMBREL_RUNTIME_DIR");
    ::unsetenv("XDG_STATE_HOME");
  }
  const std::string& path() const { return path_; }

 private:
  ScratchDirectory directory_;  // under /tmp: sockets' paths have a short limit
  std::string path_;
};

// A reply handler from a function that accepts any arguments.
template <class F>
LinkReplyHandler acceptReply(F function) {
  return [function = std::move(function)](Value::Array arguments) mutable -> Result<void> {
    function(std::move(arguments));
    return success();
  };
}

}  // namespace nimbrel::testing
