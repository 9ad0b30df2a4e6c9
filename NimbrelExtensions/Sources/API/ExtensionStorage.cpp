/*
 * Keeps an extension's JSON texts as data values in its own defaults domain and holds their total
 * size under a quota. Opening reads the whole domain once to size it. From then on the running
 * total changes only in the store's observer, not in the methods that write. `set` checks the
 * quota against that total, then writes, and the observer records the new size.
 */
#include "API/ExtensionStorage.h"

#include <utility>

#include "API/ExtensionDomains.h"
#include "JSON/JSONParser.h"
#include "UserDefaults/UserDefaultsValue.h"

namespace nimbrel {
namespace {

// Anything that is not data counts its key alone: key "ab" counts 7 bytes with 5 bytes of data,
// but 2 with a number.
std::int64_t entrySize(std::string_view key, const Value& value) {
  const Data* data = value.dataValue();
  return static_cast<std::int64_t>(key.size() + (data != nullptr ? data->size() : 0));
}

// Built by appending: GCC 12 at -O3 warns (-Wrestrict) about the overlap of
// a literal + string + literal it cannot have.
std::string quoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  result.push_back('"');
  result.append(text);
  result.push_back('"');
  return result;
}

}  // namespace

std::int64_t ExtensionStorage::configuredQuota() {
  const UserDefaultsValue<std::int64_t> quota(
      UserDefaultsKey("quotaBytes"), UserDefaultsRealm("extensionStorage"), kDefaultQuotaBytes);
  const std::int64_t bytes = quota.wrappedValue();
  // A quota of zero or less would refuse every write, since a valid entry takes at least one byte.
  return bytes > 0 ? bytes : kDefaultQuotaBytes;
}

Result<std::unique_ptr<ExtensionStorage>> ExtensionStorage::open(
    std::string extensionName, std::int64_t quotaBytes,
    std::optional<std::filesystem::path> directory) {
  const std::string domain = extensionStorageDomain(extensionName);
  auto defaults = UserDefaults::open(domain, std::move(directory));
  if (!defaults) {
    return nimbrelError(defaults.error(),
                        "The storage of " + extensionName +
                            " cannot be opened: " + defaults.error().localizedDescription());
  }
  std::shared_ptr<UserDefaults> store = std::move(*defaults);
  auto all = store->dictionaryRepresentation();
  if (!all) {
    return nimbrelError(all.error(), "The storage of " + extensionName +
                                         " cannot be read: " + all.error().localizedDescription());
  }
  std::map<std::string, std::int64_t> sizes;
  for (const auto& [key, value] : *all) sizes[key] = entrySize(key, value);
  // The constructor is private, so `std::make_unique` cannot reach it. The name is moved only here
  // because both messages above still need it.
  return std::unique_ptr<ExtensionStorage>(new ExtensionStorage(
      std::move(extensionName), quotaBytes, std::move(store), std::move(sizes)));
}

ExtensionStorage::ExtensionStorage(std::string name, std::int64_t quota,
                                   std::shared_ptr<UserDefaults> defaults,
                                   std::map<std::string, std::int64_t> sizes)
    : name_(std::move(name)),
      quota_(quota),
      defaults_(std::move(defaults)),
      storage_(defaults_),
      sizes_(std::move(sizes)) {
  // The total is complete before the observer is registered, since the observer may run on another
  // thread from then on.
  for (const auto& [key, size] : sizes_) used_ += size;
  // Told of this process's writes on the writing thread, and of other
  // processes' on the store's monitor thread.
  observer_ =
      defaults_->observeAll([this](const std::string& key, const std::optional<Value>& value) {
        // A change takes the old entry off and adds the new one: a key going from 100 to 40 bytes
        // lowers the total by 60. A removal brings no value, so only the first half applies.
        std::lock_guard lock(sizesMutex_);
        if (auto found = sizes_.find(key); found != sizes_.end()) {
          used_ -= found->second;
          sizes_.erase(found);
        }
        if (value) {
          const std::int64_t size = entrySize(key, *value);
          sizes_[key] = size;
          used_ += size;
        }
      });
}

// The observer's callback uses `this`, so it is dropped while the mutex and the sizes still exist.
ExtensionStorage::~ExtensionStorage() { observer_.reset(); }

NimbrelError ExtensionStorage::failure(const std::string& what, const Error& error) const {
  return nimbrelError(error, "The storage of " + name_ + " cannot be " + what + ": " +
                                 error.localizedDescription());
}

// The limit counts bytes, not characters: 600 two-byte letters make 1200 bytes and are refused.
Result<void> ExtensionStorage::checkKey(std::string_view key) const {
  if (key.empty()) return NimbrelError("A storage key must not be empty");
  if (key.size() > kMaximumKeySize) {
    return NimbrelError("A storage key may take at most " + std::to_string(kMaximumKeySize) +
                        " bytes, got " + std::to_string(key.size()));
  }
  return success();
}

Result<std::optional<std::string>> ExtensionStorage::get(std::string_view key) const {
  if (auto valid = checkKey(key); !valid) return valid.error();
  auto stored = storage_.object(key);
  if (!stored) return failure("read", stored.error());
  // An absent key is a success holding an empty optional, which callers must tell apart from a
  // failed read.
  if (!*stored) return std::optional<std::string>();
  const Data* data = (*stored)->dataValue();
  if (data == nullptr) {
    return NimbrelError("The storage of " + name_ + " holds " + quoted(key) +
                        " in a form it did not write (not JSON data)");
  }
  return std::optional<std::string>(std::string(data->begin(), data->end()));
}

Result<void> ExtensionStorage::set(std::string_view key, std::string_view json) {
  if (auto valid = checkKey(key); !valid) return valid.error();
  // Fragments let a bare number or string be stored. The parse is only a check: the text is kept
  // byte for byte, white space included.
  if (auto parsed = parseJSON(json, JSONReadOptions{.fragmentsAllowed = true}); !parsed) {
    return NimbrelError("The value of " + quoted(key) +
                        " is not JSON: " + parsed.error().localizedDescription());
  }
  std::lock_guard writing(writing_);
  const auto size = static_cast<std::int64_t>(key.size() + json.size());
  std::int64_t after = 0;
  {
    // This lock must end before the write below: the store calls the observer on this same thread,
    // and the observer locks `sizesMutex_` too, so holding it would deadlock.
    std::lock_guard lock(sizesMutex_);
    const auto found = sizes_.find(std::string(key));
    // The key's old entry is taken off first, so a replacement counts only the difference: 900
    // bytes used, 300 old and 350 new give 950.
    after = used_ - (found != sizes_.end() ? found->second : 0) + size;
  }
  // Landing exactly on the quota is allowed. The test looks at the resulting total, so after the
  // quota was lowered even a smaller value is refused while the total stays above it.
  if (after > quota_) {
    return NimbrelError(
        "The storage of " + name_ + " is full: setting " + quoted(key) + " would take it to " +
        std::to_string(after) + " bytes, over its quota of " + std::to_string(quota_) +
        " bytes; remove keys, or raise every extension's quota with "
        "`nimbrel defaults write " +
        UserDefaults::standard().domain() + " extensionStorage_quotaBytes -int BYTES`");
  }
  if (auto written = storage_.setObject(Value(Data(json.begin(), json.end())), key); !written) {
    return failure("written", written.error());
  }
  return success();
}

// There is no quota check here, so a full storage can still be emptied key by key.
Result<void> ExtensionStorage::remove(std::string_view key) {
  if (auto valid = checkKey(key); !valid) return valid.error();
  std::lock_guard writing(writing_);
  if (auto removed = storage_.removeValue(key); !removed)
    return failure("written", removed.error());
  return success();
}

// Asks the store rather than `sizes_`, so a store that cannot be read is reported instead of being
// answered from memory.
Result<std::vector<std::string>> ExtensionStorage::keys() const {
  auto all = defaults_->dictionaryRepresentation();
  if (!all) return failure("read", all.error());
  std::vector<std::string> names;
  names.reserve(all->size());
  for (const auto& [key, value] : *all) names.push_back(key);
  return names;
}

Result<std::size_t> ExtensionStorage::clear() {
  std::lock_guard writing(writing_);
  auto removed = defaults_->removeAll();
  if (!removed) return failure("written", removed.error());
  return *removed;
}

std::int64_t ExtensionStorage::usedBytes() const {
  std::lock_guard lock(sizesMutex_);
  return used_;
}

}  // namespace nimbrel
