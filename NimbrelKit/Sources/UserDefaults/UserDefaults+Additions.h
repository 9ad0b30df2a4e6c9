#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "Defaults/UserDefaults.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/Result.h"
#include "UserDefaults/UserDefaultsKey.h"

// The kit's additions to the defaults store: the shared handle of the
// standard store, deleting a realm, and observing one key.
namespace nimbrel {

// The process's standard store (`UserDefaults::standard()`) as a shared
// handle, for the typed settings that hold their store. The store lives for
// the process; the handle owns nothing.
std::shared_ptr<UserDefaults> standardUserDefaults();

// Removes every key of `defaults` that starts with `realm.prefix()` (a
// byte-wise, case-sensitive test), telling the observers of each. A realm
// "a" removes "a_b_x" but not "ab_x". Returns how many keys went; fails
// with the store's error when the keys cannot be listed or one cannot be
// removed (the keys before it are gone).
Result<std::size_t> removeAll(UserDefaults& defaults, const UserDefaultsRealm& realm);

// What an observation reports besides later changes.
struct KeyValueObservingOptions {
  // Also call the block once right away, as if the key had just changed.
  bool initial = false;
};

// Called with the observed store and the key (the store key, as given).
using KeyObserverBlock = std::function<void(UserDefaults& defaults, const std::string& key)>;

// Calls `block` after each change of `key` in `defaults` (made by this
// process through any store object of the domain, or committed to the file
// by another process), on `queue`, in the order the changes were seen. The
// observation keeps `defaults` alive and lasts while the returned observer
// does: once it is destroyed (also from inside the block) the block is not
// running on another thread and is not called again, even for changes
// already queued.
[[nodiscard]] std::unique_ptr<KeyObserver> observeKey(std::shared_ptr<UserDefaults> defaults,
                                                      std::string key,
                                                      KeyValueObservingOptions options,
                                                      DispatchQueue queue, KeyObserverBlock block);

// The same, calling `block` on whichever thread the store announces the
// change on: the writing thread for this process's changes, the store's
// monitor thread for other processes'.
[[nodiscard]] std::unique_ptr<KeyObserver> observeKey(std::shared_ptr<UserDefaults> defaults,
                                                      std::string key,
                                                      KeyValueObservingOptions options,
                                                      KeyObserverBlock block);

}  // namespace nimbrel
