#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Bundle/Bundle.h"
#include "Formats/Version.h"
#include "Logging/CallSite.h"

// Read-only questions about a bundle. Each reads the bundle's information
// dictionary anew; a value that is present but not a string counts as
// absent. Safe from any thread.
namespace nimbrel {

// "CFBundleDisplayName".
std::optional<std::string> displayName(const Bundle& bundle = Bundle::main());
// "CFBundleName", else the running process's name (never empty).
std::string bundleName(const Bundle& bundle = Bundle::main());
// "CFBundleShortVersionString".
std::optional<std::string> shortVersion(const Bundle& bundle = Bundle::main());
// "CFBundleVersion".
std::optional<std::string> buildNumber(const Bundle& bundle = Bundle::main());
// "DTSDKName".
std::optional<std::string> sdkName(const Bundle& bundle = Bundle::main());

// `shortVersion` parsed as a semantic version. A bundle without one is a
// packaging error: "Cannot read version for bundle" is reported through
// `reportError` and the process stops with that message.
Version bundleVersion(const Bundle& bundle = Bundle::main(), CallSite site = CallSite::current());

// The URL scheme of the current flavor of `bundle`.
std::string urlScheme(const Bundle& bundle = Bundle::main());

// Whether one component of the bundle's path is exactly "AppTranslocation",
// where the platform puts an application it runs from a translocated copy.
bool isRunningTranslocated(const Bundle& bundle = Bundle::main());

// Whether the file system holding the bundle is mounted read-only
// (statvfs); false when that cannot be told.
bool isRunningOnReadOnlyVolume(const Bundle& bundle = Bundle::main());

// Whether `sdkName` starts with "macosx11"; for the main bundle computed
// once per process.
bool isMacOS11SDK();
bool isMacOS11SDK(const Bundle& bundle);

}  // namespace nimbrel
