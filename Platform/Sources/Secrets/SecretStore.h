#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Result.h"

namespace nimbrel {

// Secrets kept apart from the plain settings, each found by its attributes
// (name and value pairs) within one schema. The seam for code that keeps
// passwords: tests hand it a store of their own. Implementations are safe
// from any thread; their calls may block.
class SecretStore {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  virtual ~SecretStore() = default;

  // Stores `secret` under `attributes`, replacing what was there; `label` is
  // what a keyring manager shows. Fails, naming why, when no keyring can be
  // reached or it refuses.
  virtual Result<void> store(const Attributes& attributes, const std::string& label,
                             const std::string& secret) = 0;
  // The secret under `attributes`; nothing when there is none.
  virtual Result<std::optional<std::string>> lookup(const Attributes& attributes) = 0;
  // Removes the secret under `attributes`; removing a missing one succeeds.
  virtual Result<void> remove(const Attributes& attributes) = 0;
};

// The desktop's Secret Service (org.freedesktop.secrets on the session bus)
// through libsecret, in the default collection, under the schema `schema`
// (a reverse-DNS name). Without a session bus, a service or an unlocked
// collection every call fails with a GenericError (domain "SecretStore") saying so, never waiting
// for a prompt.
class DesktopSecretStore final : public SecretStore {
 public:
  explicit DesktopSecretStore(std::string schema);

  Result<void> store(const Attributes& attributes, const std::string& label,
                     const std::string& secret) override;
  Result<std::optional<std::string>> lookup(const Attributes& attributes) override;
  Result<void> remove(const Attributes& attributes) override;

 private:
  std::string schema_;
};

}  // namespace nimbrel
