/*
 * Keeps a process-wide count of held activities and tells observers each time it changes. A
 * token's begin and end both go through changeCount, while a move only hands over the active flag
 * and leaves the count alone. The count and the observer list share one registry, reached under
 * its mutex.
 */
#include "Link/ProcessActivity.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

struct Registry {
  std::mutex mutex;
  std::size_t count = 0;
  std::uint64_t nextObserverId = 1;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const ProcessActivity::Observer>>> observers;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Observers are copied under the lock and called after it is released, so an observer may itself
// begin or end an activity or remove an observer without deadlocking on the mutex. The shared
// pointers keep a just-removed observer alive through its call.
void changeCount(bool increment) {
  std::vector<std::shared_ptr<const ProcessActivity::Observer>> observers;
  std::size_t count;
  {
    std::lock_guard lock(registry().mutex);
    count = increment ? ++registry().count : --registry().count;
    for (const auto& entry : registry().observers) observers.push_back(entry.second);
  }
  for (const auto& observer : observers) (*observer)(count);
}

}  // namespace

ProcessActivity::ProcessActivity(ProcessActivity&& other) noexcept
    : active_(std::exchange(other.active_, false)),
      options_(other.options_),
      reason_(std::move(other.reason_)) {}

ProcessActivity& ProcessActivity::operator=(ProcessActivity&& other) noexcept {
  if (this != &other) {
    end();
    active_ = std::exchange(other.active_, false);
    options_ = other.options_;
    reason_ = std::move(other.reason_);
  }
  return *this;
}

ProcessActivity ProcessActivity::begin(std::uint64_t options, std::string reason) {
  ProcessActivity activity;
  activity.options_ = options;
  activity.reason_ = std::move(reason);
  activity.active_ = true;
  changeCount(true);
  return activity;
}

void ProcessActivity::end() {
  // The flag is cleared before the count drops, so a repeated end cannot decrement twice; the
  // count is unsigned and would wrap below zero.
  if (!std::exchange(active_, false)) return;
  changeCount(false);
}

std::size_t ProcessActivity::activeCount() {
  std::lock_guard lock(registry().mutex);
  return registry().count;
}

std::uint64_t ProcessActivity::addObserver(Observer observer) {
  std::lock_guard lock(registry().mutex);
  const std::uint64_t id = registry().nextObserverId++;
  registry().observers.emplace_back(id, std::make_shared<const Observer>(std::move(observer)));
  return id;
}

void ProcessActivity::removeObserver(std::uint64_t id) {
  std::lock_guard lock(registry().mutex);
  std::erase_if(registry().observers, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace nimbrel
