#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "API/ExtensionNamespace.h"
#include "API/RunningExtension.h"
#include "Secrets/SecretStore.h"

namespace nimbrel {

// Where the namespaces that keep data per extension keep it.
struct ExtensionDataOptions {
  // The defaults store's directory; by default `UserDefaults::defaultDirectory()`.
  std::optional<std::filesystem::path> directory;
  // The storage quota of each extension; by default the setting
  // (`ExtensionStorage::configuredQuota`), read when the storage is opened.
  std::optional<std::int64_t> storageQuotaBytes;
  // Where password preferences go; by default the desktop's Secret Service.
  std::shared_ptr<SecretStore> secrets;
};

// "storage" (StorageNamespace.cpp), the storage of the running extension
// (see ExtensionStorage.h), opened on its first call: "get" {key} answers
// {"json": the JSON text}, or {} when the key is absent; "set" {key, json} answers true; "remove"
// {key} answers true; "keys" answers the keys in byte order; "clear" answers how many keys went.
// Arguments of the wrong kind, a store that cannot be opened, read or written and a full quota fail
// the call with a message saying which; no storage failure stops the host. Answers on the
// dispatching thread: each is one statement on a local database.
ExtensionNamespace storageNamespace(std::shared_ptr<RunningExtension> running,
                                    ExtensionDataOptions options = {});

// "preferences" (PreferencesNamespace.cpp): "values" answers {"values":
// {name: value}} for every declared preference of the running extension
// that has a value or a default, and, when the call has a callback, later
// sends a "changed" event (mode keepAlive) with the same object and
// "changed": [names] whenever a value changes, also from another process
// (`nimbrel prefs <extension> set`). Password values come from `secrets`;
// one the keyring cannot give is left out, its reason logged as a warning.
// Values are never logged.
ExtensionNamespace preferencesNamespace(std::shared_ptr<RunningExtension> running,
                                        ExtensionDataOptions options = {});

}  // namespace nimbrel
