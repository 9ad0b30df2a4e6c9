/*
 * Builds the application's own directories below the XDG base directories, the web addresses of
 * the product, and the employee test that reads a key file from one of those directories. Both
 * directory accessors go through appDirectory, which checks the identifier, creates the directory
 * and logs the failure before it returns nothing. The web pages, the main bundle's key file URL
 * and the isEmployee without parameters are function-local statics, so their first result lasts
 * for the process.
 */
#include "Constants/AppURLs.h"

#include <filesystem>
#include <utility>

#include "Constants/AppBuildSettings.h"
#include "Extensions/String+Additions.h"
#include "Extensions/URL+Additions.h"
#include "FileSystem/BaseDirectories.h"
#include "FileSystem/Directories.h"
#include "FileSystem/Files.h"
#include "Foundation/UTF8.h"
#include "Logging/Logger.h"

namespace nimbrel {
namespace {

// Made on first use, so logging works whatever order static objects in other files are initialized
// in.
const Logger& logger() {
  static const Logger fileLogger(Logger::Category::package());
  return fileLogger;
}

// The employee key file is a short text; anything larger is not the code.
constexpr std::size_t kEmployeeKeyFileLimit = 4096;

// Keeps the result one level below the base directory: "." would name the base itself and ".." its
// parent. NUL is refused because system calls that take C strings stop at it and would see a
// shorter name than the one checked.
bool isSafePathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// findFailure is logged for every failure up to finding the base directory, createFailure only
// when making the directory fails. The identifier is checked first, so a rejected one never
// touches the file system.
std::optional<URL> appDirectory(const Bundle& bundle, BaseDirectory kind,
                                std::string_view findFailure, std::string_view createFailure) {
  const std::optional<std::string> identifier = bundle.bundleIdentifier();
  if (!identifier) {
    logger().error(std::string(findFailure));
    return std::nullopt;
  }
  if (!isSafePathComponent(*identifier)) {
    // An identifier such as "../x" would put the directory somewhere else.
    logger().error(std::string(findFailure),
                   Logger::Metadata{{"bundleIdentifier", Logger::MetadataValue::publicValue(
                                                             "not a single path component")}});
    return std::nullopt;
  }
  auto base = baseDirectory(kind);
  if (!base) {
    logger().error(std::string(findFailure), base.error());
    return std::nullopt;
  }
  // The slash check above matters here too: joining a path with an absolute one such as "/x"
  // discards the left side, so the base would be lost.
  const std::filesystem::path directory = *base / *identifier;
  if (auto made = createDirectories(directory, 0700); !made) {
    logger().error(std::string(createFailure), made.error());
    return std::nullopt;
  }
  return URL::fileURL(directory.string(), true);
}

std::string websiteRoot() { return std::string("https://") + build_settings::kWebsiteHost; }

}  // namespace

namespace AppURLs {

std::optional<URL> applicationSupportDirectory(const Bundle& bundle) {
  return appDirectory(bundle, BaseDirectory::data, "Cannot find application support directory",
                      "Cannot create app specific application support directory");
}

std::optional<URL> cacheDirectory(const Bundle& bundle) {
  return appDirectory(bundle, BaseDirectory::cache, "Cannot find cache directory",
                      "Cannot create app specific cache directory");
}

std::optional<URL> employeeKeyFileURLOf(const Bundle& bundle) {
  std::optional<URL> directory = applicationSupportDirectory(bundle);
  if (!directory) return std::nullopt;
  return directory->appendingPathComponent("employee-key");
}

const std::optional<URL>& employeeKeyFileURL() {
  // When the directory cannot be had at the first call, that empty result is kept and later calls
  // do not try again; employeeKeyFileURLOf does.
  static const std::optional<URL> url = employeeKeyFileURLOf(Bundle::main());
  return url;
}

URL nimbrelHomepageURL(const std::optional<Reference>& ref) {
  const URL root = urlLiteral(websiteRoot());
  if (!ref) return root;
  Dictionary query{{"ref", "signature" + capitalized(ref->package)}};
  return appendingQueryParams(root, query).value_or(root);
}

// Defines one accessor that builds its URL on the first call and returns the same object
// afterwards. The path needs its leading slash, since websiteRoot adds none after the host.
#define NIMBREL_WEBSITE_PAGE(function, path)                   \
  const URL& function() {                                      \
    static const URL url = urlLiteral(websiteRoot() + (path)); \
    return url;                                                \
  }

NIMBREL_WEBSITE_PAGE(nimbrelManualURL, "/manual")
NIMBREL_WEBSITE_PAGE(nimbrelTroubleshootingURL, "/troubleshooting")
NIMBREL_WEBSITE_PAGE(nimbrelChangelogURL, "/changelog")
NIMBREL_WEBSITE_PAGE(nimbrelGettingStartedURL, "/getting-started")
NIMBREL_WEBSITE_PAGE(nimbrelReplaceSpotlightManualURL, "/help/hotkey")
NIMBREL_WEBSITE_PAGE(nimbrelSlackCommunityURL, "/community")

#undef NIMBREL_WEBSITE_PAGE

const URL& scriptCommandsDocumentationURL() {
  static const URL url = urlLiteral(build_settings::kScriptCommandsURL);
  return url;
}

const URL& nimbrelTwitterURL() {
  static const URL url = urlLiteral(build_settings::kSocialProfileURL);
  return url;
}

}  // namespace AppURLs

bool isEmployee(const std::optional<URL>& keyFile, std::string_view accessCode) {
  if (!keyFile) return false;
  auto text = readFileText(keyFile->path(), kEmployeeKeyFileLimit);
  if (!text || !isValidUTF8(*text)) return false;
  // The whole text is compared, so a key file that ends in a newline does not match a code without
  // one.
  return *text == accessCode;
}

bool isEmployee() {
  // A key file added or removed after the first call changes nothing until the process restarts.
  static const bool employee =
      isEmployee(AppURLs::employeeKeyFileURL(), build_settings::kEmployeeAccessCode);
  return employee;
}

}  // namespace nimbrel
