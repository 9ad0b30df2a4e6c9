/*
 * Joins host, kind and extension name with dots: without a bundle identifier, "notes" gives
 * "nimbrel.storage.notes" and "nimbrel.preferences.notes", so the kind alone keeps the two stores
 * apart.
 */
#include "API/ExtensionDomains.h"

#include "Bundle/Bundle.h"

namespace nimbrel {
namespace {

std::string domainFor(std::string_view kind, std::string_view extensionName) {
  std::string domain = Bundle::main().bundleIdentifier().value_or("nimbrel");
  domain.append(".").append(kind).append(".").append(extensionName);
  return domain;
}

}  // namespace

std::string extensionStorageDomain(std::string_view extensionName) {
  return domainFor("storage", extensionName);
}

std::string extensionPreferencesDomain(std::string_view extensionName) {
  return domainFor("preferences", extensionName);
}

}  // namespace nimbrel
