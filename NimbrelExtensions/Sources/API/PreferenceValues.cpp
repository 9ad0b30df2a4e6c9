/*
 * Keeps one extension's preference values in two stores: passwords in a `SecretStore`, found by
 * attributes naming the extension and the preference, and the other types in the extension's
 * defaults database under a realm key. `values` and `missingRequired` read through `storedValue`
 * and combine the result with the declared defaults, while `set` and `remove` pick the store by
 * the same type test. The declarations themselves can be saved in that database too, so
 * `rememberedDeclarations` can rebuild them without a `PreferenceValues` object.
 */
#include "API/PreferenceValues.h"

#include <utility>

#include "API/ExtensionDomains.h"
#include "Bundle/Bundle.h"
#include "Errors/NimbrelError.h"
#include "UserDefaults/UserDefaults+Additions.h"
#include "UserDefaults/UserDefaultsValue.h"

namespace nimbrel {
namespace {

using Type = PreferenceDeclaration::Type;

const UserDefaultsRealm kRealm("preference");
// Outside the preferences' realm, so no name can clash with it.
constexpr const char* kDeclarationsKey = "manifest_preferences";

}  // namespace

std::string PreferenceValues::secretSchema() {
  // Without a bundle identifier this gives "nimbrel.Preference".
  return Bundle::main().bundleIdentifier().value_or("nimbrel") + ".Preference";
}

Result<std::unique_ptr<PreferenceValues>> PreferenceValues::open(
    std::string extensionName, std::vector<PreferenceDeclaration> declarations,
    std::shared_ptr<SecretStore> secrets, std::optional<std::filesystem::path> directory) {
  auto defaults =
      UserDefaults::open(extensionPreferencesDomain(extensionName), std::move(directory));
  if (!defaults) {
    return nimbrelError(defaults.error(),
                        "The preferences of " + extensionName +
                            " cannot be opened: " + defaults.error().localizedDescription());
  }
  // A null `secrets` selects the desktop's store; a caller that passes its own keeps passwords out
  // of it.
  if (!secrets) secrets = std::make_shared<DesktopSecretStore>(secretSchema());
  return std::unique_ptr<PreferenceValues>(new PreferenceValues(
      std::move(extensionName), std::move(declarations), std::move(secrets), std::move(*defaults)));
}

PreferenceValues::PreferenceValues(std::string name,
                                   std::vector<PreferenceDeclaration> declarations,
                                   std::shared_ptr<SecretStore> secrets,
                                   std::shared_ptr<UserDefaults> defaults)
    : name_(std::move(name)),
      declarations_(std::move(declarations)),
      secrets_(std::move(secrets)),
      defaults_(std::move(defaults)) {}

// `set`, `remove` and `observe` address the database by this key, while `storedValue` passes the
// same realm and name to `UserDefaultsValue`; the two must agree, or written values would not be
// read back.
std::string PreferenceValues::storeKey(const PreferenceDeclaration& declaration) const {
  return fullKey(kRealm, UserDefaultsKey(declaration.name));
}

// Builds texts such as "The password token of notes cannot be read: ..." for a password `token` of
// the extension `notes`.
NimbrelError PreferenceValues::failure(const PreferenceDeclaration& declaration,
                                       const std::string& what, const Error& error) const {
  const char* kind = declaration.type == Type::password ? "The password " : "The preference ";
  return nimbrelError(error, kind + declaration.name + " of " + name_ + " " + what + ": " +
                                 error.localizedDescription());
}

SecretStore::Attributes PreferenceValues::secretAttributes(
    const PreferenceDeclaration& declaration) const {
  return {{"extension", name_}, {"preference", declaration.name}};
}

// Has three outcomes: a failure when the secret store cannot be asked, an empty optional when
// nothing usable is stored, or the value. Defaults are left to the callers, which need to tell a
// stored value from a declared one.
Result<std::optional<Value>> PreferenceValues::storedValue(
    const PreferenceDeclaration& declaration) const {
  if (declaration.type == Type::password) {
    auto secret = secrets_->lookup(secretAttributes(declaration));
    if (!secret) {
      return failure(declaration, "cannot be read", secret.error());
    }
    if (!*secret) return std::optional<Value>();
    return std::optional<Value>(Value(std::move(**secret)));
  }
  const UserDefaultsValue<std::optional<Value>> setting(UserDefaultsKey(declaration.name), kRealm,
                                                        defaults_);
  std::optional<Value> stored = setting.wrappedValue();
  // A value the declaration no longer accepts, such as a dropdown choice since taken out of its
  // options, counts as not stored. It stays in the database and is only ignored here.
  if (stored && !declaration.accepts(*stored)) stored.reset();
  return stored;
}

Result<Dictionary> PreferenceValues::values(std::vector<Error>* unreadable) const {
  Dictionary values;
  for (const auto& declaration : declarations_) {
    auto stored = storedValue(declaration);
    // A keyring that cannot be asked costs its passwords, not every value.
    if (!stored && declaration.type == Type::password && unreadable != nullptr) {
      unreadable->push_back(stored.error());
      continue;
    }
    // Reached for a password only when the caller gave no `unreadable` list; the first failure
    // then ends the whole read.
    if (!stored) return stored.error();
    if (*stored) {
      values.set(declaration.name, std::move(**stored));
    } else if (declaration.defaultValue) {
      // With neither a stored value nor a default, the preference has no key in the result.
      values.set(declaration.name, *declaration.defaultValue);
    }
  }
  return values;
}

// The pointers returned point into `declarations_`, so they must not outlive this object.
Result<std::vector<const PreferenceDeclaration*>> PreferenceValues::missingRequired() const {
  std::vector<const PreferenceDeclaration*> missing;
  for (const auto& declaration : declarations_) {
    // A default satisfies a required preference, so the store is not asked about it.
    if (!declaration.required || declaration.defaultValue) continue;
    auto stored = storedValue(declaration);
    // Unlike in `values`, an unreadable password cannot be skipped: whether it is missing is
    // unknown.
    if (!stored) return stored.error();
    if (!*stored) missing.push_back(&declaration);
  }
  return missing;
}

Result<void> PreferenceValues::set(const PreferenceDeclaration& declaration, const Value& value) {
  if (!declaration.accepts(value)) {
    return NimbrelError("The preference " + declaration.name + " of " + name_ + " takes " +
                        (declaration.type == Type::checkbox   ? "true or false"
                         : declaration.type == Type::number   ? "a number"
                         : declaration.type == Type::dropdown ? "one of its options' values"
                                                              : "text"));
  }
  if (declaration.type == Type::password) {
    // Dereferencing the text relies on `accepts` having let only text through for a password.
    auto stored = secrets_->store(secretAttributes(declaration),
                                  name_ + " preference " + declaration.name, *value.stringValue());
    if (!stored) {
      return failure(declaration, "was not kept", stored.error());
    }
    return success();
  }
  if (auto written = defaults_->set(storeKey(declaration), value); !written) {
    return failure(declaration, "cannot be written", written.error());
  }
  return success();
}

// Removes the stored value only, so `values` falls back to the declared default afterwards, if
// there is one.
Result<void> PreferenceValues::remove(const PreferenceDeclaration& declaration) {
  if (declaration.type == Type::password) {
    auto removed = secrets_->remove(secretAttributes(declaration));
    if (!removed) {
      return failure(declaration, "cannot be removed", removed.error());
    }
    return success();
  }
  if (auto removed = defaults_->remove(storeKey(declaration)); !removed) {
    return failure(declaration, "cannot be removed", removed.error());
  }
  return success();
}

Result<void> PreferenceValues::rememberDeclarations(const Value& declared) {
  // A null declaration clears the key, and `rememberedDeclarations` then finds nothing.
  if (declared.isNull()) return defaults_->remove(kDeclarationsKey);
  return defaults_->set(kDeclarationsKey, declared);
}

Result<std::optional<std::vector<PreferenceDeclaration>>> PreferenceValues::rememberedDeclarations(
    const std::string& extensionName, std::optional<std::filesystem::path> directory) {
  using Remembered = std::optional<std::vector<PreferenceDeclaration>>;
  const std::string domain = extensionPreferencesDomain(extensionName);
  auto path = UserDefaults::databasePath(domain, directory);
  if (!path) return path.error();
  std::error_code ignored;
  // Looked up before opening, so an extension without a database gives an empty result instead of
  // a failure. An error from the lookup itself also reads as absent.
  if (!std::filesystem::exists(*path, ignored)) return Remembered();
  auto defaults = UserDefaults::open(domain, std::move(directory));
  if (!defaults) return defaults.error();
  auto declared = (*defaults)->fetch(kDeclarationsKey);
  if (!declared) return declared.error();
  if (!*declared) return Remembered();
  // Only the value of "preferences" was saved, so it is wrapped in that key again to go through
  // the manifest's own parser.
  auto declarations = preferencesFromManifest(Value(Dictionary{{"preferences", **declared}}));
  if (!declarations) return declarations.error();
  return Remembered(std::move(*declarations));
}

std::vector<std::unique_ptr<KeyObserver>> PreferenceValues::observe(
    std::function<void(const std::string& name)> changed) const {
  std::vector<std::unique_ptr<KeyObserver>> observers;
  // One shared copy of `changed` serves all the observers. They capture it and the name but not
  // `this`, so a notification does not touch this object.
  auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(changed));
  for (const auto& declaration : declarations_) {
    // Passwords are not in the defaults database, so their changes are not reported.
    if (declaration.type == Type::password) continue;
    observers.push_back(observeKey(
        defaults_, storeKey(declaration), KeyValueObservingOptions{},
        [shared, name = declaration.name](UserDefaults&, const std::string&) { (*shared)(name); }));
  }
  return observers;
}

}  // namespace nimbrel
