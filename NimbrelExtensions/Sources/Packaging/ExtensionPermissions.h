#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// The optional manifest key "permissions": what an extension may reach
// outside the launcher. The host reads it from the package.json beside the
// manifest (the manifest records ignore it) and enforces it; an extension
// that declares nothing reaches neither the network nor any file.
//
//   "permissions": {
//     "network": ["api.example.com", "*.example.org"],
//     "files": ["~/.local/share/recently-used.xbel", "$XDG_CONFIG_HOME/app/bookmarks.json"]
//   }
//
// A plain value, copied freely.
struct ExtensionPermissions {
  // Host patterns, lower-cased: "api.example.com" is that host (any port),
  // "*.example.org" every name below example.org at any depth (not
  // example.org itself). IPv4 literals and bracketed IPv6 literals name
  // themselves.
  std::vector<std::string> network;
  // Files and directories as declared: absolute, or starting with "~",
  // "$HOME", "$XDG_CONFIG_HOME", "$XDG_DATA_HOME", "$XDG_CACHE_HOME" or
  // "$XDG_STATE_HOME" (also "${NAME}"), never with a ".." component. A
  // directory covers everything below it.
  std::vector<std::string> files;

  bool empty() const { return network.empty() && files.empty(); }

  // The "permissions" key of a manifest object; nothing declared when the
  // key is absent. A key of the wrong shape fails with a NimbrelError that
  // names the entry and says what it should be ("permissions.network[1]
  // must be a host name such as ..."). Keys inside "permissions" that this
  // host does not know are ignored, as the manifest's own are.
  static Result<ExtensionPermissions> fromManifest(const Value& manifest);

  // {"network": [...], "files": [...]}: the keys declared, as read.
  Value value() const;

  bool operator==(const ExtensionPermissions&) const = default;
};

// Whether `pattern` (a "network" entry) covers `host` (ASCII case ignored).
bool hostPatternMatches(std::string_view pattern, std::string_view host);

// The permissions of the package at `path`: the package.json of a package
// directory, or the "manifest" object of a package JSON file. Fails with a
// NimbrelError naming the file when it cannot be read or parsed, or when
// its "permissions" key is malformed. Blocking; any thread.
Result<ExtensionPermissions> permissionsOfPackage(const std::filesystem::path& path);

}  // namespace nimbrel
