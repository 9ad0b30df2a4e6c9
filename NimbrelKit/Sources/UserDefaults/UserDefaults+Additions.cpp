/*
 * Supplies the shared handle of the standard store, removal by realm prefix, and two ways to
 * observe a key. With a queue, a change passes from the store's handler to `queue`, then through a
 * gate to the block. Destroying the observer closes the gate, which silences work still queued.
 * Without a queue the handler calls the block directly.
 */
#include <mutex>
#include <utility>
#include <vector>

#include "Foundation/Precondition.h"
#include "UserDefaults/UserDefaults+Additions.h"

namespace nimbrel {
namespace {

// Whether queued deliveries of one observation may still run. Recursive, so
// a block that ends its own observation does not wait for itself.
struct DeliveryGate {
  std::recursive_mutex mutex;
  bool open = true;  // guarded by mutex
};

// Closes the gate when the store's handler goes, which happens when the
// observer is destroyed: deliveries already queued then do nothing.
struct GateCloser {
  explicit GateCloser(std::shared_ptr<DeliveryGate> shared) : gate(std::move(shared)) {}
  // Waits for a block running on another thread, so whoever destroys the observer must not hold a
  // lock that the block needs.
  ~GateCloser() {
    std::lock_guard lock(gate->mutex);
    gate->open = false;
  }
  GateCloser(const GateCloser&) = delete;
  GateCloser& operator=(const GateCloser&) = delete;

  std::shared_ptr<DeliveryGate> gate;
};

}  // namespace

std::shared_ptr<UserDefaults> standardUserDefaults() {
  // Aliasing an empty shared_ptr gives a handle that points at the store but has no control block,
  // so nothing is ever deleted through it.
  return std::shared_ptr<UserDefaults>(std::shared_ptr<void>(), &UserDefaults::standard());
}

Result<std::size_t> removeAll(UserDefaults& defaults, const UserDefaultsRealm& realm) {
  auto snapshot = defaults.dictionaryRepresentation();
  if (!snapshot) return snapshot.error();
  const std::string prefix = realm.prefix();
  std::size_t removed = 0;
  for (const auto& [key, value] : *snapshot) {
    // A key shorter than the prefix also differs: with prefix "a_", the key "a" is skipped.
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    if (auto done = defaults.remove(key); !done) return done.error();
    ++removed;
  }
  return removed;
}

std::unique_ptr<KeyObserver> observeKey(std::shared_ptr<UserDefaults> defaults, std::string key,
                                        KeyValueObservingOptions options, DispatchQueue queue,
                                        KeyObserverBlock block) {
  precondition(defaults != nullptr && static_cast<bool>(block),
               "observeKey without a store or block");
  auto gate = std::make_shared<DeliveryGate>();
  // One shared callable serves all deliveries, so state kept inside the block carries over from
  // one call to the next.
  auto shared = std::make_shared<KeyObserverBlock>(std::move(block));
  // Must not capture the closer: a queued copy would then keep the gate open after the observer is
  // gone.
  auto deliver = [gate, shared, defaults, key] {
    std::lock_guard lock(gate->mutex);
    if (gate->open) (*shared)(*defaults, key);
  };
  auto closer = std::make_shared<GateCloser>(gate);
  auto observer = defaults->observe(
      key, [closer, queue, deliver](const std::optional<Value>&) { queue.async(deliver); });
  // Queued after registration, so a change made in between is not missed.
  if (options.initial) queue.async(deliver);
  return observer;
}

std::unique_ptr<KeyObserver> observeKey(std::shared_ptr<UserDefaults> defaults, std::string key,
                                        KeyValueObservingOptions options, KeyObserverBlock block) {
  precondition(defaults != nullptr && static_cast<bool>(block),
               "observeKey without a store or block");
  auto observer = defaults->observe(
      key, [defaults, key, block](const std::optional<Value>&) { block(*defaults, key); });
  // The observer is already registered, so a change on another thread may call the block before or
  // during this call.
  if (options.initial) block(*defaults, key);
  return observer;
}

}  // namespace nimbrel
