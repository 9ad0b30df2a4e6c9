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
  if (entry->allKeys) {
    domainEntries_[entry->domain].push_back(entry);
  } else {
    entries_[Slot(entry->domain, entry->key)].push_back(entry);
  }
}

void KeyObserverRegistry::remove(const std::shared_ptr<KeyObserverEntry>& entry) {
  UserDefaults::DomainHandler doomed;
  {
    std::lock_guard call(entry->callMutex);
    entry->active = false;
    // Inside its own handler the function is still running: leave it to be
    // destroyed with the entry. Otherwise destroy it here, on the thread
    // that ends the subscription, not later on a notifying thread.
    if (entry->callDepth == 0) doomed = std::move(entry->handler);
  }
  std::lock_guard lock(mutex_);
  const auto drop = [&](auto& table, const auto& slot) {
    auto found = table.find(slot);
    if (found == table.end()) return;
    auto& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    if (list.empty()) table.erase(found);
  };
  if (entry->allKeys) {
    drop(domainEntries_, entry->domain);
  } else {
    drop(entries_, Slot(entry->domain, entry->key));
  }
}

void KeyObserverRegistry::notify(const std::string& domain, const std::string& key,
                                 const std::optional<Value>& value) {
  std::vector<std::shared_ptr<KeyObserverEntry>> targets;
  {
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(Slot(domain, key)); found != entries_.end()) {
      targets = found->second;
    }
    if (auto found = domainEntries_.find(domain); found != domainEntries_.end()) {
      targets.insert(targets.end(), found->second.begin(), found->second.end());
    }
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
    entry->handler(key, value);
  }
}

}  // namespace nimbrel
