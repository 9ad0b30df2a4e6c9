#pragma once

#include <string>
#include <string_view>

namespace nimbrel {

// The defaults domains the host keeps for one extension, named after the
// host's bundle identifier (else "nimbrel") and the extension's manifest
// name: "<host>.storage.<name>" for what it stores, "<host>.preferences.<name>"
// for its preference values. A name that cannot name a store file (holding
// "/", empty, too long) is refused when the store is opened.
std::string extensionStorageDomain(std::string_view extensionName);
std::string extensionPreferencesDomain(std::string_view extensionName);

}  // namespace nimbrel
