#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Defaults/UserDefaults.h"
#include "KeyValueStorage/KeyValueStorage.h"

namespace nimbrel {

// `KeyValueStorage` over a defaults store, which it keeps alive. Safe from
// any thread, as the store is. Failures are the store's own errors.
class UserDefaultsKeyValueStorage final : public KeyValueStorage {
 public:
  explicit UserDefaultsKeyValueStorage(std::shared_ptr<UserDefaults> defaults);

  Result<void> setObject(const Value& value, std::string_view key) override;
  Result<std::optional<Value>> object(std::string_view key) const override;
  Result<void> removeValue(std::string_view key) override;

 private:
  std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace nimbrel
