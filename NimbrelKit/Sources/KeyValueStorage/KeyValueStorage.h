#pragma once

#include <optional>
#include <string_view>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Errors/NimbrelError.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"
#include "UserDefaults/UserDefaultsConversion.h"

namespace nimbrel {

// Small values persisted by key, the key used as given. Plain values
// (`storeValue`/`fetchValue`) keep their kind; any JSON-codable value
// (`storeObject`/`fetchObject`) is kept as JSON data. A missing key is never
// an error; every failure, storage failures included, comes back as an
// error value and nothing is logged or reported here.
//
// Implementations provide the three untyped operations; the typed ones are
// built on them. Thread safety is the implementation's.
class KeyValueStorage {
 public:
  virtual ~KeyValueStorage() = default;

  // Stores `value` (not null) under `key`.
  virtual Result<void> setObject(const Value& value, std::string_view key) = 0;
  // The value under `key`; nothing when absent; the storage failure when the
  // store cannot be read (never reported as absent).
  virtual Result<std::optional<Value>> object(std::string_view key) const = 0;
  // Removes `key`; removing a missing key succeeds.
  virtual Result<void> removeValue(std::string_view key) = 0;

  template <UserDefaultsStorable T>
  Result<void> storeValue(const T& value, std::string_view key) {
    return setObject(UserDefaultsConversion<T>::toStored(value), key);
  }

  // Encodes `value` as JSON data and stores it; an encoding error is
  // returned unchanged and nothing is written.
  template <Encodable T>
  Result<void> storeObject(const T& value, std::string_view key) {
    auto encoded = JSONEncoder().encodeData(value);
    if (!encoded) return encoded.error();
    return setObject(Value(std::move(encoded).value()), key);
  }

  // The value under `key` as a `T`; nothing when absent or of another kind.
  template <UserDefaultsStorable T>
  Result<std::optional<T>> fetchValue(std::string_view key) const {
    auto stored = object(key);
    if (!stored) return stored.error();
    if (!*stored) return std::optional<T>();
    return UserDefaultsConversion<T>::fromStored(**stored);
  }

  // Decodes a `T` from the JSON data under `key`; nothing when absent. A
  // stored value that is not data fails with "Stored value is in wrong
  // format. Expected Data format."; a decoding error is returned unchanged.
  template <Decodable T>
  Result<std::optional<T>> fetchObject(std::string_view key) const {
    auto stored = object(key);
    if (!stored) return stored.error();
    if (!*stored) return std::optional<T>();
    const Data* data = (*stored)->dataValue();
    if (data == nullptr) {
      return NimbrelError("Stored value is in wrong format. Expected Data format.");
    }
    auto decoded = JSONDecoder().decode<T>(*data);
    if (!decoded) return decoded.error();
    return std::optional<T>(std::move(decoded).value());
  }
};

}  // namespace nimbrel
