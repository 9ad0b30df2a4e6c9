#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "Errors/NimbrelError.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "Packaging/ExtensionPreferences.h"
#include "Secrets/SecretStore.h"

namespace nimbrel {

// The values of one extension's declared preferences: typed settings in its
// own defaults domain (`extensionPreferencesDomain`, realm "preference"),
// except passwords, which go to `secrets` only and never to that store. A
// stored value of the wrong kind reads as absent. Safe from any thread;
// calls that reach the keyring may block. Failures are NimbrelErrors naming
// the extension and the preference, never carrying a value.
class PreferenceValues {
 public:
  // Opens the domain of `extensionName` in `directory` (the defaults
  // store's by default). Fails when the store cannot be opened.
  static Result<std::unique_ptr<PreferenceValues>> open(
      std::string extensionName, std::vector<PreferenceDeclaration> declarations,
      std::shared_ptr<SecretStore> secrets, std::optional<std::filesystem::path> directory = {});

  // The keyring's schema name: the host's bundle identifier and ".Preference".
  static std::string secretSchema();

  const std::vector<PreferenceDeclaration>& declarations() const { return declarations_; }
  const std::string& extensionName() const { return name_; }

  // The value set for `declaration`, without its default; nothing when none.
  Result<std::optional<Value>> storedValue(const PreferenceDeclaration& declaration) const;
  // Every preference with a value or a default, in declaration order. With
  // `unreadable`, a password the keyring cannot give is left out and its
  // failure added there; without it, that fails the whole call.
  Result<Dictionary> values(std::vector<Error>* unreadable = nullptr) const;
  // The required preferences with neither a value nor a default.
  Result<std::vector<const PreferenceDeclaration*>> missingRequired() const;
  // Sets `value` (of the declaration's kind, else a failure saying what is
  // accepted); a password goes to the keyring, which must be reachable.
  Result<void> set(const PreferenceDeclaration& declaration, const Value& value);
  // Removes the value, so the default applies again.
  Result<void> remove(const PreferenceDeclaration& declaration);

  // Keeps `declared` (the manifest's "preferences" as written) in the
  // domain, so `nimbrel prefs <name>` knows the types without the package.
  Result<void> rememberDeclarations(const Value& declared);
  // The declarations kept by `rememberDeclarations` for `extensionName`;
  // nothing when none were.
  static Result<std::optional<std::vector<PreferenceDeclaration>>> rememberedDeclarations(
      const std::string& extensionName, std::optional<std::filesystem::path> directory = {});

  // Calls `changed` with a preference's name after each change of a plain
  // (not password) value, made in this process or another, on the thread
  // the store announces it on. Lasts while the returned tokens do.
  std::vector<std::unique_ptr<KeyObserver>> observe(
      std::function<void(const std::string& name)> changed) const;

 private:
  PreferenceValues(std::string name, std::vector<PreferenceDeclaration> declarations,
                   std::shared_ptr<SecretStore> secrets, std::shared_ptr<UserDefaults> defaults);
  std::string storeKey(const PreferenceDeclaration& declaration) const;
  SecretStore::Attributes secretAttributes(const PreferenceDeclaration& declaration) const;
  // "The password|preference <name> of <extension> <what>: <reason>".
  NimbrelError failure(const PreferenceDeclaration& declaration, const std::string& what,
                       const Error& error) const;

  const std::string name_;
  const std::vector<PreferenceDeclaration> declarations_;
  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace nimbrel
