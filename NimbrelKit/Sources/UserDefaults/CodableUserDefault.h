#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Coding/CodingTypeName.h"
#include "Defaults/UserDefaults.h"
#include "Errors/NimbrelError.h"
#include "Helpers/ErrorReporting/ErrorReporting.h"
#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"
#include "UserDefaults/UserDefaults+Additions.h"
#include "UserDefaults/UserDefaultsWriteFailure.h"

namespace nimbrel {

// A setting of any JSON-codable type, kept as JSON data under `key` exactly
// as given (no realm, no prefix). No caching; safe from any thread.
//
// Problems never reach the caller: data that does not decode is reported
// ("Cannot decode user defaults", wrapping "Cannot decode <type>") and reads
// as nothing, the data staying stored; a value that does not encode is
// reported ("Cannot encode user defaults", wrapping "Cannot encode <type>")
// and nothing is written; a write the store refuses is reported too.
template <class T>
class CodableUserDefault {
 public:
  // `storage` is the standard store unless a test or tool names another.
  explicit CodableUserDefault(std::string storeKey,
                              std::shared_ptr<UserDefaults> store = standardUserDefaults())
      : key(std::move(storeKey)), storage_(std::move(store)) {}

  // Nothing when the key is absent or holds no data.
  std::optional<T> wrappedValue() const {
    std::optional<Value> stored = storage_->object(key);
    const Data* data = stored ? stored->dataValue() : nullptr;
    if (data == nullptr) return std::nullopt;
    auto decoded = JSONDecoder().decode<T>(*data);
    if (!decoded) {
      reportError("Cannot decode user defaults",
                  Error(nimbrelError(decoded.error(), "Cannot decode " + codingTypeName<T>())));
      return std::nullopt;
    }
    return std::move(decoded).value();
  }

  // Stores `value` as JSON data; an empty optional removes the key.
  void setWrappedValue(const std::optional<T>& value) const {
    if (!value) {
      if (auto removed = storage_->remove(key); !removed) {
        reportUserDefaultsWriteFailure(key, removed.error());
      }
      return;
    }
    auto encoded = JSONEncoder().encodeData(*value);
    if (!encoded) {
      reportError("Cannot encode user defaults",
                  Error(nimbrelError(encoded.error(), "Cannot encode " + codingTypeName<T>())));
      return;
    }
    if (auto written = storage_->set(key, Value(std::move(encoded).value())); !written) {
      reportUserDefaultsWriteFailure(key, written.error());
    }
  }

  template <class F>
  void modify(F&& change) const {
    std::optional<T> value = wrappedValue();
    std::forward<F>(change)(value);
    setWrappedValue(value);
  }

  const std::string key;

 private:
  std::shared_ptr<UserDefaults> storage_;
};

}  // namespace nimbrel
