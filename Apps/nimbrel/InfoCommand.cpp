/*
 * Reports on the program and its surroundings or, when a package is named, on that package.
 * runInfoCommand checks the whole argument list before it prints any result, then takes one of two
 * paths. Without a package, gatherInfo builds a single Dictionary that serves both the JSON line
 * and the labelled lines, so the two forms carry the same entries. With one, printPackageInfo
 * reads the package and prints either form itself.
 */
#include "InfoCommand.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "Bundle/Bundle.h"
#include "Bundle/ProcessInfo.h"
#include "Calendar/Locale.h"
#include "CommandLogging.h"
#include "Constants/AppFlavor.h"
#include "Constants/AppURLs.h"
#include "Constants/Bundle+Additions.h"
#include "Device/Device.h"
#include "Device/Locale+Additions.h"
#include "Device/OperatingSystemVersion+Additions.h"
#include "FileSystem/BaseDirectories.h"
#include "Foundation/Value.h"
#include "GlobalOptions.h"
#include "JSON/JSONWriter.h"
#include "Packaging/PackageFiles.h"
#include "PermissionsNotice.h"
#include "UsageErrors.h"

namespace nimbrel::cli {
namespace {

// serviceLogHint in HostSession.cpp spells this file name out in its own text, so the two have to
// change together.
constexpr const char* kServiceLogFileName = "extension-host.log";
// The build type this program was compiled as (CMake's configuration):
// the flavor comes from the bundle identifier, which a debug build shares
// with the release one, so this tells them apart.
constexpr std::string_view kBuildType = NIMBREL_BUILD_TYPE;

// Keeps a missing value as null instead of dropping its entry: JSON then shows null, and the text
// form, finding no string, shows "unknown".
Value optionalText(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

// The directory as a path; nothing when the kit could not find or make it
// (it has logged why).
std::optional<std::string> directoryPath(const std::optional<URL>& directory) {
  if (!directory) return std::nullopt;
  return directory->path();
}

// Everything the command reports, in the order it prints it.
Dictionary gatherInfo() {
  const Bundle& bundle = Bundle::main();
  const Locale& locale = Locale::current();
  const auto stateDirectory = applicationDirectory(BaseDirectory::state);
  const GlobalOptions& options = globalOptions();
  // Says where this very process logs, so it follows the global options: `nimbrel -v
  // --log-to-journal info` yields "standard error and the journal (journalctl --user -t nimbrel)",
  // while without a terminal level it starts with the log file's path.
  std::string logs = options.terminalLogLevel ? "standard error" : commandLogFilePath();
  if (options.logToJournal) logs += " and the journal (journalctl --user -t nimbrel)";
  // Each value has to be a string or null, since the text form shows anything else as "unknown". A
  // new key also needs a row in textLabel.
  return Dictionary{
      {"flavor", std::string(AppFlavor::current(bundle).rawValue())},
      {"buildType", std::string(kBuildType)},
      {"version", optionalText(shortVersion(bundle))},
      {"build", optionalText(buildNumber(bundle))},
      {"bundleIdentifier", optionalText(bundle.bundleIdentifier())},
      {"applicationSupportDirectory",
       optionalText(directoryPath(AppURLs::applicationSupportDirectory(bundle)))},
      {"cacheDirectory", optionalText(directoryPath(AppURLs::cacheDirectory(bundle)))},
      {"operatingSystem",
       ProcessInfo::operatingSystemName() + " " + string(ProcessInfo::operatingSystemVersion())},
      {"kernelRelease", ProcessInfo::operatingSystemVersionString()},
      {"deviceModel", optionalText(Device::model())},
      {"locale", string(locale)},
      {"localeIdentifier", locale.identifier()},
      {"logs", logs},
      {"serviceLogFile",
       stateDirectory ? Value((*stateDirectory / kServiceLogFileName).string()) : Value(nullptr)},
      {"serviceJournal",
       "journalctl --user -t nimbrel-extension-host (when the service manager starts it)"},
  };
}

// The label each entry gets in the text form.
const char* textLabel(std::string_view key) {
  static constexpr std::pair<std::string_view, const char*> labels[] = {
      {"flavor", "Flavor"},
      {"buildType", "Build type"},
      {"version", "Version"},
      {"build", "Build"},
      {"bundleIdentifier", "Bundle identifier"},
      {"applicationSupportDirectory", "Application support"},
      {"cacheDirectory", "Cache"},
      {"operatingSystem", "Operating system"},
      {"kernelRelease", "Kernel release"},
      {"deviceModel", "Device model"},
      {"locale", "Locale"},
      {"localeIdentifier", "Locale identifier"},
      {"logs", "Logs of this command"},
      {"serviceLogFile", "Extension host log"},
      {"serviceJournal", "Extension host journal"},
  };
  for (const auto& [name, label] : labels) {
    if (name == key) return label;
  }
  // Reached by a key that has no row above; its line is then printed under the label "?:".
  return "?";
}

// `info` as one JSON line on standard output; 0, or 1 when it cannot be written.
int printJSON(const Dictionary& info) {
  // Leaves slashes as they are, so a directory reads /home/me and not \/home\/me.
  auto text = writeJSON(Value(info), JSONWriteOptions{.withoutEscapingSlashes = true});
  if (!text) {
    std::fprintf(stderr, "nimbrel info: %s\n", text.error().localizedDescription().c_str());
    return 1;
  }
  std::printf("%s\n", text->c_str());
  return 0;
}

// `nimbrel info PACKAGE`: the package's name and what its manifest's
// "permissions" key lets it reach.
int printPackageInfo(const std::string& target, bool json) {
  // With an error code is_directory does not throw: a path that is missing or cannot be examined
  // counts as no directory, goes to packageFromFile, and that call's error is the one printed.
  std::error_code ignored;
  auto package = std::filesystem::is_directory(target, ignored) ? packageFromDirectory(target)
                                                                : packageFromFile(target);
  if (!package) {
    std::fprintf(stderr, "nimbrel info: %s\n", package.error().localizedDescription().c_str());
    return 1;
  }
  // The permissions are read from the target separately and before the first line is printed, so a
  // failure here leaves standard output empty instead of half a report.
  auto permissions = permissionsOfPackage(target);
  if (!permissions) {
    std::fprintf(stderr, "nimbrel info: %s\n", permissions.error().localizedDescription().c_str());
    return 1;
  }
  // JSON carries the permissions value even when nothing is declared; the wording for an empty set
  // below belongs to the text form alone.
  if (json) {
    const Dictionary info{
        {"name", package->manifest.name},
        {"hasUserInterface", package->manifest.hasUserInterface},
        {"permissions", permissions->value()},
    };
    return printJSON(info);
  }
  // Labels are padded to 24 columns, the same width runInfoCommand uses, so the values of both
  // reports start in column 26.
  std::printf("%-24s %s\n", "Name:", package->manifest.name.c_str());
  std::printf("%-24s %s\n", "User interface:", package->manifest.hasUserInterface ? "yes" : "no");
  if (permissions->empty()) {
    std::printf("%-24s %s\n", "Permissions:", "none (no network, no files)");
    return 0;
  }
  std::printf("%-24s %s\n", "Permissions:", "(the \"permissions\" key of its package.json)");
  for (const std::string& line : permissionLines(*permissions)) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

void printInfoUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel info [--json]\n"
      "       nimbrel info PACKAGE [--json]\n"
      "\n"
      "Prints what a bug report needs: the app's flavor, version and bundle identifier,\n"
      "its application-support and cache directories, the operating system, the device\n"
      "model, the locale and where the logs are. Given a package directory or package\n"
      "JSON file, prints its name and the permissions its manifest declares (the\n"
      "network hosts and files it may reach).\n"
      "\n"
      "options:\n"
      "  --json  one JSON object instead of lines; unknown values are null\n"
      "\n"
      "examples:\n"
      "  nimbrel info --json\n"
      "  nimbrel info ./my-extension\n",
      stream);
}

int runInfoCommand(const std::vector<std::string>& arguments) {
  bool json = false;
  std::optional<std::string> package;
  for (const std::string& argument : arguments) {
    // Ends the command at the first bad argument, with the problem and the usage text handed to
    // usageError; its result becomes the exit status.
    const auto wrong = [](const std::string& problem) {
      return usageError("info", problem, printInfoUsage);
    };
    // Tested before the package case, so an argument with a leading dash is not taken for a path;
    // a directory named -x has to be given as ./-x.
    if (argument.starts_with("-") && argument != "--json") {
      return wrong("unknown option " + inQuotes(argument));
    }
    if (argument != "--json") {
      if (package) {
        return wrong("info takes at most one package, got " + inQuotes(*package) + " and " +
                     inQuotes(argument));
      }
      package = argument;
      continue;
    }
    // A repeated flag is refused, just as a second package is.
    if (json) return wrong("--json is given twice");
    json = true;
  }
  // Decided only after the loop, so --json may stand before or after the package.
  if (package) return printPackageInfo(*package, json);
  const Dictionary info = gatherInfo();
  if (json) {
    return printJSON(info);
  }
  for (const auto& [key, value] : info) {
    const std::string* text = value.stringValue();
    std::string shown = text != nullptr ? *text : "unknown";
    // The flavor line says which build it is, so a debug build does not
    // read as a plain release.
    if (key == "flavor") shown += " (" + std::string(kBuildType) + " build)";
    // The colon is joined to the label before padding so that it stays next to the word. The
    // longest label, "Extension host journal", takes 23 columns with its colon and still fits in
    // 24; a longer one would push its value out of line.
    std::printf("%-24s %s\n", (std::string(textLabel(key)) + ":").c_str(), shown.c_str());
  }
  return 0;
}

}  // namespace nimbrel::cli
