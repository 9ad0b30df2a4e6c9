#include "Defaults/KeyObserverRegistry.h"

#include <algorithm>

namespace nimbrel {

KeyObserverRegistry& KeyObserverRegistry::shared() {
  // Never destroyed: observers may be notified or ended by threads that
  // outlive static destruction.
  static auto* const registry = new KeyObserverRegistry();
  return *registry;
}

void KeyObserverRegistry::add(const std::shared_ptr<KeyObserverEntry>& entry) {
  std::lock_guard lock(mutex_);
  entries_[Slot(entry->domain, entry->key)].push_back(entry);
}

void KeyObserverRegistry::remove(const std::shared_ptr<KeyObserverEntry>& entry) {
  UserDefaults::Handler doomed;
  {
    std::lock_guard call(entry->callMutex);
    entry->active = false;
    // Inside its own handler the function is still running: leave it to be
    // destroyed with the entry. Otherwise destroy it here, on the thread
    // that ends the subscription, not later on a notifying thread.
    if (entry->callDepth == 0) doomed = std::move(entry->handler);
  }
  std::lock_guard lock(mutex_);
  auto found = entries_.find(Slot(entry->domain, entry->key));
  if (found == entries_.end()) return;
  auto& list = found->second;
  list.erase(std::remove(list.begin(), list.end(), entry), list.end());
  if (list.empty()) entries_.erase(found);
}

void KeyObserverRegistry::notify(const std::string& domain, const std::string& key,
                                 const std::optional<Value>& value) {
  std::vector<std::shared_ptr<KeyObserverEntry>> targets;
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(Slot(domain, key));
    if (found == entries_.end()) return;
    targets = found->second;
  }
  for (const auto& entry : targets) {
    std::lock_guard call(entry->callMutex);
    if (!entry->active) continue;
    struct Depth {
      int& count;
      explicit Depth(int& depth) : count(depth) { ++count; }
      ~Depth() { --count; }
      Depth(const Depth&) = delete;
      Depth& operator=(const Depth&) = delete;
    } depth(entry->callDepth);
    entry->handler(value);
  }
}

}  // namespace nimbrel
