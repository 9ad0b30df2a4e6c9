/*
 * Answers questions about a bundle from its information dictionary, its path and its identifier.
 * The text lookups share infoString, and the version and SDK questions build on those lookups in
 * turn. The isMacOS11SDK without parameters is the one function that keeps its answer between
 * calls.
 */
#include "Bundle/ProcessInfo.h"
#include "Constants/AppFlavor.h"
#include "Constants/Bundle+Additions.h"
#include "FileSystem/Directories.h"
#include "Foundation/Precondition.h"
#include "Helpers/ErrorReporting/ErrorReporting.h"

namespace nimbrel {
namespace {

std::optional<std::string> infoString(const Bundle& bundle, std::string_view key) {
  const Value* value = bundle.objectForInfoDictionaryKey(key);
  if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
  // The text is copied out, so the result does not depend on the dictionary's value staying alive.
  return *value->stringValue();
}

}  // namespace

std::optional<std::string> displayName(const Bundle& bundle) {
  return infoString(bundle, "CFBundleDisplayName");
}

std::string bundleName(const Bundle& bundle) {
  // value_or receives an already evaluated argument, so the process name is fetched even when the
  // key is present.
  return infoString(bundle, "CFBundleName").value_or(ProcessInfo::processName());
}

std::optional<std::string> shortVersion(const Bundle& bundle) {
  return infoString(bundle, "CFBundleShortVersionString");
}

std::optional<std::string> buildNumber(const Bundle& bundle) {
  return infoString(bundle, "CFBundleVersion");
}

std::optional<std::string> sdkName(const Bundle& bundle) { return infoString(bundle, "DTSDKName"); }

Version bundleVersion(const Bundle& bundle, CallSite site) {
  if (const std::optional<std::string> text = shortVersion(bundle)) {
    // Text that does not parse falls through to the same failure as missing text.
    if (std::optional<Version> version = Version::fromString(*text)) return *version;
  }
  constexpr const char* kMessage = "Cannot read version for bundle";
  // Reporting has to come first because fatalError ends the process.
  reportError(kMessage, std::nullopt, true, site);
  fatalError(kMessage, site.file, site.line);
}

std::string urlScheme(const Bundle& bundle) {
  return std::string(AppFlavor::current(bundle).urlScheme());
}

bool isRunningTranslocated(const Bundle& bundle) {
  // Whole components are compared, so a folder named "AppTranslocation2" does not count.
  for (const auto& component : bundle.bundlePath()) {
    if (component == "AppTranslocation") return true;
  }
  return false;
}

bool isRunningOnReadOnlyVolume(const Bundle& bundle) {
  return isReadOnlyFileSystem(bundle.bundlePath()).valueOr(false);
}

bool isMacOS11SDK(const Bundle& bundle) {
  const std::optional<std::string> name = sdkName(bundle);
  // "macosx11.3" answers true; "macosx12.0" or a missing name answers false.
  return name && name->starts_with("macosx11");
}

bool isMacOS11SDK() {
  static const bool answer = isMacOS11SDK(Bundle::main());
  return answer;
}

}  // namespace nimbrel
