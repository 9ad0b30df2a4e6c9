#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

struct DefaultsChangeMonitorState;

// Carries changes that other processes commit to one defaults database to
// this process's key observers of that domain.
//
// A monitor keeps its own connection to the file and a snapshot of every
// key. A thread of its own checks SQLite's change counter every
// `kCheckInterval`; when the counter moved it reads the whole table, compares
// it with the snapshot and tells the observers of each changed key (through
// `KeyObserverRegistry`) on that thread. So a change made elsewhere reaches
// the observers within one interval plus the time of one read of the table.
//
// Writes made by this process tell their observers themselves; they record
// their result here (`LocalChange`) so the monitor does not announce them a
// second time, whichever store object of the process made them.
//
// One monitor per database file, shared by every observer of that file in
// the process; the thread ends when the last holder lets go. Thread-safe.
class DefaultsChangeMonitor {
 public:
  static constexpr std::chrono::milliseconds kCheckInterval{100};

  // The running monitor of `file` (domain `domain`), started when there is
  // none. Fails when the file cannot be opened as a defaults database.
  static Result<std::shared_ptr<DefaultsChangeMonitor>> acquire(std::string domain,
                                                                const std::filesystem::path& file);

  // Held by a writer of this process around its write, from before the
  // write starts until it has recorded the outcome: the monitor does not
  // compare while a local write is in flight. Empty when nobody in the
  // process monitors the file (the write then costs one map lookup).
  class LocalChange {
   public:
    static LocalChange begin(const std::filesystem::path& file);

    // The key now holds `value` (nothing: removed), as this process will
    // announce it itself.
    void record(const std::string& key, const std::optional<Value>& value);

   private:
    std::shared_ptr<DefaultsChangeMonitorState> state_;
    std::unique_lock<std::mutex> lock_;
  };

  ~DefaultsChangeMonitor();
  DefaultsChangeMonitor(const DefaultsChangeMonitor&) = delete;
  DefaultsChangeMonitor& operator=(const DefaultsChangeMonitor&) = delete;

  // Compares now, on the calling thread, and tells the observers of what
  // changed there. For callers that know a change happened (and tests);
  // the thread does the same on its own.
  void checkNow();

 private:
  explicit DefaultsChangeMonitor(std::shared_ptr<DefaultsChangeMonitorState> state);

  std::shared_ptr<DefaultsChangeMonitorState> state_;
  std::thread thread_;
};

}  // namespace nimbrel
