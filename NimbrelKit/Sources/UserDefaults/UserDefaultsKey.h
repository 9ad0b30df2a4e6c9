#pragma once

#include <functional>
#include <string>
#include <utility>

namespace nimbrel {

// The name of one setting within its realm. A plain value.
struct UserDefaultsKey {
  explicit UserDefaultsKey(std::string name) : rawValue(std::move(name)) {}

  std::string rawValue;

  bool operator==(const UserDefaultsKey&) const = default;
};

// The namespace of a group of settings. A plain value.
struct UserDefaultsRealm {
  explicit UserDefaultsRealm(std::string name) : rawValue(std::move(name)) {}

  // The realm's name followed by "_": what every store key of the realm
  // starts with.
  std::string prefix() const { return rawValue + "_"; }

  std::string rawValue;

  bool operator==(const UserDefaultsRealm&) const = default;
};

// The store key of `key` in `realm`: the realm's prefix, then the key
// ("editor" and "fontSize" give "editor_fontSize").
inline std::string fullKey(const UserDefaultsRealm& realm, const UserDefaultsKey& key) {
  return realm.prefix() + key.rawValue;
}

}  // namespace nimbrel

template <>
struct std::hash<nimbrel::UserDefaultsKey> {
  std::size_t operator()(const nimbrel::UserDefaultsKey& key) const noexcept {
    return std::hash<std::string>()(key.rawValue);
  }
};

template <>
struct std::hash<nimbrel::UserDefaultsRealm> {
  std::size_t operator()(const nimbrel::UserDefaultsRealm& realm) const noexcept {
    return std::hash<std::string>()(realm.rawValue);
  }
};
