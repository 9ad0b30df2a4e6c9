/*
 * Passes the three untyped operations, on which the base class builds its typed ones, straight to
 * the defaults store.
 */
#include "KeyValueStorage/UserDefaultsKeyValueStorage.h"

#include <utility>

#include "Foundation/Precondition.h"

namespace nimbrel {

UserDefaultsKeyValueStorage::UserDefaultsKeyValueStorage(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {
  // Tests the member, because the parameter has been moved from by now and is null.
  precondition(defaults_ != nullptr, "UserDefaultsKeyValueStorage without a store");
}

Result<void> UserDefaultsKeyValueStorage::setObject(const Value& value, std::string_view key) {
  return defaults_->set(key, value);
}

Result<std::optional<Value>> UserDefaultsKeyValueStorage::object(std::string_view key) const {
  return defaults_->fetch(key);
}

Result<void> UserDefaultsKeyValueStorage::removeValue(std::string_view key) {
  return defaults_->remove(key);
}

}  // namespace nimbrel
