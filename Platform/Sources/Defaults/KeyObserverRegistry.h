#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Defaults/UserDefaults.h"

namespace nimbrel {

// One subscription. `callMutex` is held while the handler runs, so ending
// the subscription waits for a call in flight on another thread; it is
// recursive so a handler may end its own subscription (or write the key it
// observes) on the thread that runs it.
// An entry without a key (`allKeys`) hears every key of its domain.
struct KeyObserverEntry {
  KeyObserverEntry(std::string domainName, std::optional<std::string> keyName,
                   UserDefaults::DomainHandler callback)
      : domain(std::move(domainName)),
        key(keyName.value_or(std::string())),
        allKeys(!keyName.has_value()),
        handler(std::move(callback)) {}

  const std::string domain;
  const std::string key;
  const bool allKeys;
  std::recursive_mutex callMutex;
  UserDefaults::DomainHandler handler;  // guarded by callMutex
  bool active = true;                   // guarded by callMutex
  int callDepth = 0;                    // guarded by callMutex: calls running on the holding thread
};

// The process-wide table of key observers, by domain and key: the one piece
// of global state of the defaults store, so that a change made through any
// store object reaches every observer of that domain and key. Thread-safe.
class KeyObserverRegistry {
 public:
  // Made on first use and kept for the life of the process.
  static KeyObserverRegistry& shared();

  void add(const std::shared_ptr<KeyObserverEntry>& entry);
  // Ends `entry`'s subscription: waits for a call running on another thread,
  // then drops it from the table.
  void remove(const std::shared_ptr<KeyObserverEntry>& entry);
  // Calls every active handler of (domain, key), then those of the whole
  // domain, on this thread.
  void notify(const std::string& domain, const std::string& key, const std::optional<Value>& value);

 private:
  using Slot = std::pair<std::string, std::string>;

  std::mutex mutex_;
  std::map<Slot, std::vector<std::shared_ptr<KeyObserverEntry>>> entries_;  // guarded by mutex_
  // The entries that hear every key, by domain.
  std::map<std::string, std::vector<std::shared_ptr<KeyObserverEntry>>>
      domainEntries_;  // guarded by mutex_
};

}  // namespace nimbrel
