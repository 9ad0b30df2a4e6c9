#include "Defaults/DefaultsChangeMonitor.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "Defaults/DefaultsDatabase.h"
#include "Defaults/KeyObserverRegistry.h"

namespace nimbrel {

struct DefaultsChangeMonitorState {
  DefaultsChangeMonitorState(std::string domainName, std::filesystem::path databaseFile)
      : domain(std::move(domainName)), file(std::move(databaseFile)) {}

  const std::string domain;
  const std::filesystem::path file;

  // Held while comparing and by local writers around their write.
  std::mutex mutex;
  std::unique_ptr<DefaultsDatabase> database;  // guarded by mutex
  std::map<std::string, Value> snapshot;       // guarded by mutex
  std::int64_t version = 0;                    // guarded by mutex

  std::mutex wakeMutex;
  std::condition_variable wake;
  bool stopping = false;  // guarded by wakeMutex
};

namespace {

using Changes = std::vector<std::pair<std::string, std::optional<Value>>>;

// The monitors of the process by database file. Entries are weak: a monitor
// lives as long as its observers hold it.
struct MonitorTable {
  std::mutex mutex;
  std::map<std::filesystem::path, std::weak_ptr<DefaultsChangeMonitorState>> states;
  std::map<std::filesystem::path, std::weak_ptr<DefaultsChangeMonitor>> monitors;

  static MonitorTable& shared() {
    // Never destroyed: monitor threads may still run during exit.
    static auto* const table = new MonitorTable();
    return *table;
  }
};

// What changed since the last comparison; updates the snapshot. A failed
// read leaves everything as it was, so the next check tries again.
Changes compare(DefaultsChangeMonitorState& state) {
  std::lock_guard lock(state.mutex);
  auto version = state.database->dataVersion();
  if (!version || *version == state.version) return {};
  auto entries = state.database->readAll();
  if (!entries) return {};
  Changes changes;
  std::map<std::string, Value> current;
  for (auto& [key, value] : *entries) {
    auto old = state.snapshot.find(key);
    if (old == state.snapshot.end() || !(old->second == value)) changes.emplace_back(key, value);
    current.emplace(key, std::move(value));
  }
  for (const auto& [key, value] : state.snapshot) {
    if (current.find(key) == current.end()) changes.emplace_back(key, std::nullopt);
  }
  state.snapshot = std::move(current);
  state.version = *version;
  return changes;
}

void check(DefaultsChangeMonitorState& state) {
  // Observers run without the monitor's lock, so they may read and write
  // the store (and end their own subscription).
  for (const auto& [key, value] : compare(state)) {
    KeyObserverRegistry::shared().notify(state.domain, key, value);
  }
}

void run(const std::shared_ptr<DefaultsChangeMonitorState>& state) {
  for (;;) {
    {
      std::unique_lock lock(state->wakeMutex);
      if (state->wake.wait_for(lock, DefaultsChangeMonitor::kCheckInterval,
                               [&] { return state->stopping; })) {
        return;
      }
    }
    check(*state);
  }
}

}  // namespace

DefaultsChangeMonitor::DefaultsChangeMonitor(std::shared_ptr<DefaultsChangeMonitorState> state)
    : state_(std::move(state)) {}

Result<std::shared_ptr<DefaultsChangeMonitor>> DefaultsChangeMonitor::acquire(
    std::string domain, const std::filesystem::path& file) {
  MonitorTable& table = MonitorTable::shared();
  std::lock_guard lock(table.mutex);
  if (auto found = table.monitors.find(file); found != table.monitors.end()) {
    if (auto running = found->second.lock()) return running;
  }

  auto state = std::make_shared<DefaultsChangeMonitorState>(std::move(domain), file);
  auto database = DefaultsDatabase::open(file);
  if (!database) return database.error();
  state->database = std::move(database).value();
  // The counter first: a change landing between the two reads then shows up
  // again at the first check instead of being lost.
  auto version = state->database->dataVersion();
  if (!version) return version.error();
  auto entries = state->database->readAll();
  if (!entries) return entries.error();
  state->version = *version;
  for (auto& [key, value] : *entries) state->snapshot.emplace(key, std::move(value));

  std::shared_ptr<DefaultsChangeMonitor> monitor(new DefaultsChangeMonitor(state));
  monitor->thread_ = std::thread([state] { run(state); });
  table.monitors[file] = monitor;
  table.states[file] = state;
  return monitor;
}

DefaultsChangeMonitor::~DefaultsChangeMonitor() {
  {
    std::lock_guard lock(state_->wakeMutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // An observer that ends the last subscription from its own handler runs
  // on the monitor's thread: that thread cannot wait for itself, and it
  // holds the state it needs until it returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
  MonitorTable& table = MonitorTable::shared();
  std::lock_guard lock(table.mutex);
  if (auto found = table.monitors.find(state_->file);
      found != table.monitors.end() && found->second.expired()) {
    table.monitors.erase(found);
  }
  if (auto found = table.states.find(state_->file);
      found != table.states.end() && found->second.lock() == state_) {
    table.states.erase(found);
  }
}

void DefaultsChangeMonitor::checkNow() { check(*state_); }

DefaultsChangeMonitor::LocalChange DefaultsChangeMonitor::LocalChange::begin(
    const std::filesystem::path& file) {
  LocalChange change;
  if (file.empty()) return change;
  {
    MonitorTable& table = MonitorTable::shared();
    std::lock_guard lock(table.mutex);
    auto found = table.states.find(file);
    if (found == table.states.end()) return change;
    change.state_ = found->second.lock();
  }
  if (change.state_) change.lock_ = std::unique_lock(change.state_->mutex);
  return change;
}

void DefaultsChangeMonitor::LocalChange::record(const std::string& key,
                                                const std::optional<Value>& value) {
  if (!state_) return;
  if (value) {
    state_->snapshot.insert_or_assign(key, *value);
  } else {
    state_->snapshot.erase(key);
  }
}

}  // namespace nimbrel
