#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Defaults/UserDefaults.h"
#include "UserDefaults/UserDefaults+Additions.h"
#include "UserDefaults/UserDefaultsConversion.h"
#include "UserDefaults/UserDefaultsKey.h"
#include "UserDefaults/UserDefaultsWriteFailure.h"

namespace nimbrel {

// A typed setting: `key` in `realm` of `storage`, read as a `T` or
// `defaultValue`. Holds no cached value: every read asks the store and every
// write goes straight to it, so two handles of one store key always agree.
// Safe from any thread (the store is).
//
// `T` is a type the store holds directly (see UserDefaultsConversion.h) or
// an optional of one; writing an empty optional removes the key.
template <class T>
class UserDefaultsValue {
  using Stored = typename OptionalTraits<T>::Wrapped;
  static_assert(UserDefaultsStorable<Stored>, "the store cannot hold this type");

 public:
  UserDefaultsValue(UserDefaultsKey key, UserDefaultsRealm realm, T defaultValue,
                    std::shared_ptr<UserDefaults> store = standardUserDefaults())
      : storage(std::move(store)),
        key_(std::move(key)),
        realm_(std::move(realm)),
        defaultValue_(std::move(defaultValue)) {}

  // An optional setting whose default is the empty optional.
  UserDefaultsValue(UserDefaultsKey key, UserDefaultsRealm realm,
                    std::shared_ptr<UserDefaults> store = standardUserDefaults()) requires
      OptionalTraits<T>::isOptional
      : UserDefaultsValue(std::move(key), std::move(realm), T(), std::move(store)) {}

  const UserDefaultsKey& key() const { return key_; }
  const UserDefaultsRealm& realm() const { return realm_; }
  const T& defaultValue() const { return defaultValue_; }
  std::string storeKey() const { return fullKey(realm_, key_); }

  // The stored value when there is one of the right kind, else the default.
  // A storage failure also reads as the default.
  T wrappedValue() const {
    std::optional<Value> stored = storage->object(storeKey());
    if (!stored) return defaultValue_;
    std::optional<Stored> converted = UserDefaultsConversion<Stored>::fromStored(*stored);
    if (!converted) return defaultValue_;
    return T(std::move(*converted));
  }

  // Stores `value` (an empty optional removes the key). A write the store
  // refuses is reported through `reportError` and leaves the old value.
  void setWrappedValue(const T& value) const {
    const std::string name = storeKey();
    Result<void> written = success();
    if constexpr (OptionalTraits<T>::isOptional) {
      written = value ? storage->set(name, UserDefaultsConversion<Stored>::toStored(*value))
                      : storage->remove(name);
    } else {
      written = storage->set(name, UserDefaultsConversion<Stored>::toStored(value));
    }
    if (!written) reportUserDefaultsWriteFailure(name, written.error());
  }

  // Reads, lets `change` alter the value, and writes the result back.
  template <class F>
  void modify(F&& change) const {
    T value = wrappedValue();
    std::forward<F>(change)(value);
    setWrappedValue(value);
  }

  // The store the setting reads and writes; the standard store by default.
  std::shared_ptr<UserDefaults> storage;

 private:
  UserDefaultsKey key_;
  UserDefaultsRealm realm_;
  T defaultValue_;
};

}  // namespace nimbrel
