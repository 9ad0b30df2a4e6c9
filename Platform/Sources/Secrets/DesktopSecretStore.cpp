/*
 * Keeps secrets in the desktop keyring through libsecret's blocking calls. Storing, looking up and
 * removing take the same path: check that a session bus address is set, build a schema and an
 * attribute table over the caller's strings, make one libsecret call, and turn a GError into a
 * GenericError. Schema and table hold bare pointers, so the strings must outlive the call, which
 * holds because everything happens within one method. The schema name is the only state kept
 * between calls.
 */
#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "Foundation/Error.h"
#include "Secrets/SecretStore.h"

namespace nimbrel {
namespace {

constexpr const char* kDomain = "SecretStore";

struct HashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

// libsecret's attribute table over the caller's strings (borrowed: the table
// lives only for one call).
std::unique_ptr<GHashTable, HashTableDeleter> attributeTable(
    const SecretStore::Attributes& attributes) {
  std::unique_ptr<GHashTable, HashTableDeleter> table(g_hash_table_new(g_str_hash, g_str_equal));
  // Binding by reference matters: a copied pair would die at the end of its round and leave the
  // table with dangling pointers. The table has no free functions, so it never releases these
  // strings.
  for (const auto& [name, value] : attributes) {
    g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()),
                        const_cast<char*>(value.c_str()));
  }
  return table;
}

// Every attribute is a string; the schema's name keeps our items apart.
SecretSchema schemaFor(const std::string& name, const SecretStore::Attributes& attributes) {
  SecretSchema schema{};
  schema.name = name.c_str();
  // With no flags set, libsecret matches on the schema name as well as on the attributes.
  schema.flags = SECRET_SCHEMA_NONE;
  std::size_t index = 0;
  for (const auto& [attribute, value] : attributes) {
    // Leaves at least one zeroed entry at the end, whose null name tells libsecret where the list
    // stops.
    if (index + 1 >= G_N_ELEMENTS(schema.attributes)) break;
    schema.attributes[index].name = attribute.c_str();
    schema.attributes[index].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    ++index;
  }
  return schema;
}

// Whether a session bus can be asked at all: without its address GIO would
// try to start one through X11, which is not ours to do.
Result<void> requireSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A variable that is set but empty counts as missing.
  if (address == nullptr || *address == '\0') {
    return GenericError(
        kDomain, 1,
        "No keyring can be reached: there is no session bus (DBUS_SESSION_BUS_ADDRESS is not "
        "set), so the Secret Service cannot be asked");
  }
  return success();
}

// Takes ownership of `raw` and frees it on return, after its message has been copied. Null is
// accepted and reads as "unknown error". `what` completes the sentence, as in "could not store the
// secret".
GenericError keyringError(const char* what, GError* raw) {
  std::unique_ptr<GError, ErrorDeleter> error(raw);
  return GenericError(kDomain, 2,
                      std::string("The keyring could not ") + what + ": " +
                          (error && error->message ? error->message : "unknown error") +
                          " (is a Secret Service, such as gnome-keyring, running and unlocked?)");
}

}  // namespace

DesktopSecretStore::DesktopSecretStore(std::string schema) : schema_(std::move(schema)) {}

Result<void> DesktopSecretStore::store(const Attributes& attributes, const std::string& label,
                                       const std::string& secret) {
  if (auto bus = requireSessionBus(); !bus) return bus.error();
  const SecretSchema schema = schemaFor(schema_, attributes);
  auto table = attributeTable(attributes);
  GError* error = nullptr;
  const gboolean stored =
      secret_password_storev_sync(&schema, table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  secret.c_str(), nullptr, &error);
  if (!stored) return keyringError("store the secret", error);
  return success();
}

Result<std::optional<std::string>> DesktopSecretStore::lookup(const Attributes& attributes) {
  if (auto bus = requireSessionBus(); !bus) return bus.error();
  const SecretSchema schema = schemaFor(schema_, attributes);
  auto table = attributeTable(attributes);
  GError* error = nullptr;
  gchar* found = secret_password_lookupv_sync(&schema, table.get(), nullptr, &error);
  // The error is checked first because a null result alone is ambiguous: with an error the lookup
  // failed, without one there is no such secret.
  if (error != nullptr) return keyringError("look the secret up", error);
  if (found == nullptr) return std::optional<std::string>();
  std::optional<std::string> secret(found);
  // libsecret's own release function, which clears the memory before freeing it; the copy in
  // `secret` is what the caller gets.
  secret_password_free(found);
  return secret;
}

Result<void> DesktopSecretStore::remove(const Attributes& attributes) {
  if (auto bus = requireSessionBus(); !bus) return bus.error();
  const SecretSchema schema = schemaFor(schema_, attributes);
  auto table = attributeTable(attributes);
  GError* error = nullptr;
  // The returned flag is left unread: it is also false when nothing matched, which counts as
  // success here. Only `error` marks a failure.
  secret_password_clearv_sync(&schema, table.get(), nullptr, &error);
  if (error != nullptr) return keyringError("remove the secret", error);
  return success();
}

}  // namespace nimbrel
