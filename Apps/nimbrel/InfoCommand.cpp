/*
 * Collects facts about the installation and prints them as aligned text lines or as one JSON
 * object. runInfoCommand checks the arguments, turns logging away from standard output and calls
 * gatherInfo, whose Dictionary feeds both forms, so they carry the same entries. A fact that could
 * not be found travels as a null Value, and the text form shows it as "unknown". The keys set in
 * gatherInfo are matched by spelling in textLabel, so an entry added or renamed in one needs the
 * same change in the other.
 */
#include "InfoCommand.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "Bundle/Bundle.h"
#include "Bundle/ProcessInfo.h"
#include "Calendar/Locale.h"
#include "Constants/AppFlavor.h"
#include "Constants/AppURLs.h"
#include "Constants/Bundle+Additions.h"
#include "Device/Device.h"
#include "Device/Locale+Additions.h"
#include "Device/OperatingSystemVersion+Additions.h"
#include "FileSystem/BaseDirectories.h"
#include "Foundation/Value.h"
#include "HostSession.h"
#include "JSON/JSONWriter.h"
#include "LogToJournalOption.h"

namespace nimbrel::cli {
namespace {

// Joined to the state directory in gatherInfo. The path is reported without a check that the file
// exists.
constexpr const char* kServiceLogFileName = "extension-host.log";

// An empty optional becomes null and not an empty string, so a reader can tell an unknown value
// from one that is known but empty.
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
  // May be empty, and "serviceLogFile" is then null; the test below has to come before the file
  // name is appended.
  const auto stateDirectory = applicationDirectory(BaseDirectory::state);
  const bool journal = logToJournalRequested();
  return Dictionary{
      {"flavor", std::string(AppFlavor::current(bundle).rawValue())},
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
      {"logs", journal ? "terminal and journal (journalctl --user -t nimbrel)" : "terminal"},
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
  // A key without a row prints as "?:" and its value still follows, so a forgotten label spoils
  // one text line and leaves the JSON as it was.
  return "?";
}

}  // namespace

void printInfoUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel info [--json]\n"
      "\n"
      "Prints what a bug report needs: the app's flavor, version and bundle identifier,\n"
      "its application-support and cache directories, the operating system, the device\n"
      "model, the locale and where the logs are.\n"
      "\n"
      "options:\n"
      "  --json  one JSON object instead of lines; unknown values are null\n",
      stream);
}

int runInfoCommand(const std::vector<std::string>& arguments) {
  // True for exactly one argument equal to "--json". With "--json x" it is false while the
  // arguments are not empty, so the next test prints the usage and returns 2.
  const bool json = arguments.size() == 1 && arguments[0] == "--json";
  if (!arguments.empty() && !json) {
    printInfoUsage(stderr);
    return 2;
  }
  // Standard output is for the report alone: a directory that cannot be made
  // is logged, and that must not break the JSON.
  routeLogsTo(STDERR_FILENO);
  const Dictionary info = gatherInfo();
  if (json) {
    // Slashes stay plain, so a path reads "/a/b" and not "\/a\/b"; a JSON parser takes both as the
    // same string.
    auto text = writeJSON(Value(info), JSONWriteOptions{.withoutEscapingSlashes = true});
    if (!text) {
      std::fprintf(stderr, "nimbrel info: %s\n", text.error().localizedDescription().c_str());
      return 1;
    }
    std::printf("%s\n", text->c_str());
    return 0;
  }
  for (const auto& [key, value] : info) {
    // Null for a Value that holds no string, which is how the entries left null by gatherInfo turn
    // into "unknown".
    const std::string* text = value.stringValue();
    const std::string shown = text != nullptr ? *text : "unknown";
    // The colon is added before padding, so it counts towards the 24 columns: "Flavor:" has 7
    // characters and gets 17 spaces. The longest label with its colon, "Extension host journal:",
    // has 23, so the values line up; a label of 24 or more would push its value to the right.
    std::printf("%-24s %s\n", (std::string(textLabel(key)) + ":").c_str(), shown.c_str());
  }
  return 0;
}

}  // namespace nimbrel::cli
