#pragma once

#include <string>
#include <string_view>

namespace nimbrel {

// The names under which the search bridge answers desktop search on the
// session bus, shared by the bridge and by `nimbrel install`, which writes
// a runner file per search-enabled extension that points at them.

// The bridge's well-known bus name (also the name of its activation file).
inline constexpr std::string_view kSearchBridgeBusName = "dev.nimbrel.Nimbrel.SearchBridge";
// The object of the desktop-search provider that merges every extension.
inline constexpr std::string_view kSearchBridgeObjectPath = "/dev/nimbrel/Nimbrel/SearchBridge";
// Below it, one runner object per installed extension: see
// `runnerObjectPath`.
inline constexpr std::string_view kSearchBridgeRunnerPathPrefix =
    "/dev/nimbrel/Nimbrel/SearchBridge/Runner/";

// The object path of the runner of the installed extension `name`: the
// prefix above and the name with every byte other than an ASCII letter or
// digit written as "_" and two lower-case hex digits ("my-notes" becomes
// "my_2dnotes"), since object path elements allow only [A-Za-z0-9_].
std::string runnerObjectPath(std::string_view name);

// The extension name in a runner object path made by `runnerObjectPath`, or
// empty when `path` is not one (another prefix, a bad escape).
std::string extensionNameFromRunnerPath(std::string_view path);

// The file name of the runner file of extension `name` in
// "$XDG_DATA_HOME/krunner/dbusplugins/": "nimbrel-<name>.desktop".
std::string runnerFileName(std::string_view name);

}  // namespace nimbrel
