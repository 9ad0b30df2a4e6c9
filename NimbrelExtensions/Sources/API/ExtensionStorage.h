#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "Errors/NimbrelError.h"
#include "Foundation/Result.h"
#include "KeyValueStorage/UserDefaultsKeyValueStorage.h"

namespace nimbrel {

// What one extension stores: JSON texts by key, in its own defaults domain
// (`extensionStorageDomain`) through the kit's key-value storage, so they
// outlast the extension, the host and the service. Bounded by a quota: the
// bytes of every key and JSON text together.
//
// Safe from any thread. The usage it counts follows every change of the
// domain, also those of other processes (`nimbrel storage <name> clear`).
// Every failure is a NimbrelError naming the extension and what to do; a
// store that cannot be read or written fails the call, never the process.
class ExtensionStorage {
 public:
  // The most bytes a key may take.
  static constexpr std::size_t kMaximumKeySize = 1024;
  // The quota when the setting says nothing: 10 MB.
  static constexpr std::int64_t kDefaultQuotaBytes = 10'000'000;

  // The quota of every extension: the setting "extensionStorage_quotaBytes"
  // (an integer of bytes) of the standard store, else `kDefaultQuotaBytes`.
  static std::int64_t configuredQuota();

  // Opens the storage of `extensionName` in `directory` (by default the
  // defaults store's). Fails, naming the file, when it is not a store
  // (corrupt) or cannot be opened.
  static Result<std::unique_ptr<ExtensionStorage>> open(
      std::string extensionName, std::int64_t quotaBytes,
      std::optional<std::filesystem::path> directory = {});

  ~ExtensionStorage();
  ExtensionStorage(const ExtensionStorage&) = delete;
  ExtensionStorage& operator=(const ExtensionStorage&) = delete;

  const std::string& extensionName() const { return name_; }
  const std::filesystem::path& path() const { return defaults_->path(); }

  // The JSON text under `key`; nothing when absent.
  Result<std::optional<std::string>> get(std::string_view key) const;
  // Stores `json` (JSON text, checked) under `key`. Fails with "The storage
  // of <name> is full: ..." when that would pass the quota, writing
  // nothing.
  Result<void> set(std::string_view key, std::string_view json);
  // Removes `key`; removing a missing key succeeds.
  Result<void> remove(std::string_view key);
  // Every key, in byte order.
  Result<std::vector<std::string>> keys() const;
  // Removes every key; how many there were.
  Result<std::size_t> clear();
  // The bytes of keys and texts stored now.
  std::int64_t usedBytes() const;
  std::int64_t quotaBytes() const { return quota_; }

 private:
  ExtensionStorage(std::string name, std::int64_t quota, std::shared_ptr<UserDefaults> defaults,
                   std::map<std::string, std::int64_t> sizes);
  Result<void> checkKey(std::string_view key) const;
  NimbrelError failure(const std::string& what, const Error& error) const;

  const std::string name_;
  const std::int64_t quota_;
  std::shared_ptr<UserDefaults> defaults_;
  UserDefaultsKeyValueStorage storage_;
  // One write at a time, so the quota check and its write are one step.
  std::mutex writing_;
  mutable std::mutex sizesMutex_;
  std::map<std::string, std::int64_t> sizes_;
  std::int64_t used_ = 0;
  std::unique_ptr<KeyObserver> observer_;
};

}  // namespace nimbrel
