#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Defaults/UserDefaults.h"
#include "UserDefaults/RawRepresentable.h"
#include "UserDefaults/UserDefaults+Additions.h"
#include "UserDefaults/UserDefaultsConversion.h"
#include "UserDefaults/UserDefaultsKey.h"
#include "UserDefaults/UserDefaultsWriteFailure.h"

namespace nimbrel {

// A typed setting kept through its raw value, as `UserDefaultsValue` keeps
// plain values: `key` in `realm` of `storage`, no caching, safe from any
// thread. A stored raw value of the wrong kind, or one that names no value
// of `T` (a case that no longer exists), reads as `defaultValue`.
template <RawRepresentable T>
class UserDefaultsRawRepresentable {
  using RawValue = typename RawRepresentableTraits<T>::RawValue;
  static_assert(UserDefaultsStorable<RawValue>, "the store cannot hold the raw value type");

 public:
  UserDefaultsRawRepresentable(UserDefaultsKey key, UserDefaultsRealm realm, T defaultValue,
                               std::shared_ptr<UserDefaults> store = standardUserDefaults())
      : storage(std::move(store)),
        key_(std::move(key)),
        realm_(std::move(realm)),
        defaultValue_(std::move(defaultValue)) {}

  const UserDefaultsKey& key() const { return key_; }
  const UserDefaultsRealm& realm() const { return realm_; }
  const T& defaultValue() const { return defaultValue_; }
  std::string storeKey() const { return fullKey(realm_, key_); }

  T wrappedValue() const {
    std::optional<Value> stored = storage->object(storeKey());
    if (!stored) return defaultValue_;
    std::optional<RawValue> raw = UserDefaultsConversion<RawValue>::fromStored(*stored);
    if (!raw) return defaultValue_;
    std::optional<T> value = RawRepresentableTraits<T>::fromRawValue(*raw);
    return value ? std::move(*value) : defaultValue_;
  }

  // Stores the raw value of `value`; a refused write is reported through
  // `reportError` and leaves the old value.
  void setWrappedValue(const T& value) const {
    const std::string name = storeKey();
    auto written = storage->set(name, UserDefaultsConversion<RawValue>::toStored(
                                          RawRepresentableTraits<T>::rawValue(value)));
    if (!written) reportUserDefaultsWriteFailure(name, written.error());
  }

  template <class F>
  void modify(F&& change) const {
    T value = wrappedValue();
    std::forward<F>(change)(value);
    setWrappedValue(value);
  }

  std::shared_ptr<UserDefaults> storage;

 private:
  UserDefaultsKey key_;
  UserDefaultsRealm realm_;
  T defaultValue_;
};

}  // namespace nimbrel
