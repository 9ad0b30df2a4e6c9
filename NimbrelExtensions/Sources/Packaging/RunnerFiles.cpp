/*
 * Writes and removes the desktop-entry files through which KRunner learns of installed extensions
 * as D-Bus runners. The text is built from an extension's listing and name, then stored in a
 * directory the caller passes in. Writing and removing both derive the file name with
 * `runnerFileName`, which is how a removal finds what an earlier write left.
 */
#include "Packaging/RunnerFiles.h"

#include <cerrno>
#include <system_error>

#include "Errors/NimbrelError.h"
#include "FileSystem/BaseDirectories.h"
#include "FileSystem/Directories.h"
#include "FileSystem/Files.h"
#include "Foundation/SystemError.h"
#include "Packaging/SearchBridgeNames.h"

namespace nimbrel {
namespace {

// A desktop-entry value: backslashes and a leading space escaped (the
// listing keys hold no control characters).
std::string entryValue(std::string_view text) {
  // Only the first space needs escaping, since it shields those after it: two spaces and "a"
  // become "\s a", and "a\b" becomes "a\\b".
  std::string value;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\\') {
      value += "\\\\";
    } else if (index == 0 && text[index] == ' ') {
      value += "\\s";
    } else {
      value.push_back(text[index]);
    }
  }
  return value;
}

}  // namespace

Result<std::filesystem::path> runnerFileDirectory() {
  auto data = baseDirectory(BaseDirectory::data);
  if (!data) return data.error();
  return *data / "krunner" / "dbusplugins";
}

std::string runnerFileText(const InstalledExtension& extension) {
  const ExtensionListing& listing = extension.listing;
  std::string text = "[Desktop Entry]\nType=Service\n";
  text += "Name=" + entryValue(listing.titleOr(extension.name)) + "\n";
  if (listing.description) text += "Comment=" + entryValue(*listing.description) + "\n";
  // An icon file becomes a path under the installed directory, any other icon value is written as
  // it stands, and without an icon the key is left out.
  if (auto file = listing.iconFile()) {
    text += "Icon=" + entryValue((extension.directory / *file).string()) + "\n";
  } else if (listing.icon) {
    text += "Icon=" + entryValue(*listing.icon) + "\n";
  }
  text += "X-KDE-ServiceTypes=Plasma/Runner\n";
  // The name goes in unescaped, which relies on it being installable: such names hold no
  // backslash, space or line break.
  text += "X-KDE-PluginInfo-Name=" + std::string("nimbrel-") + extension.name + "\n";
  text += "X-KDE-PluginInfo-EnabledByDefault=true\n";
  text += "X-Plasma-API=DBus\n";
  text += "X-Plasma-API-Minimum-Version=2\n";
  text += "X-Plasma-DBusRunner-Service=" + std::string(kSearchBridgeBusName) + "\n";
  text += "X-Plasma-DBusRunner-Path=" + runnerObjectPath(extension.name) + "\n";
  return text;
}

Result<std::filesystem::path> writeRunnerFile(const InstalledExtension& extension,
                                              const std::filesystem::path& directory) {
  if (auto made = createDirectories(directory); !made) return made.error();
  const std::filesystem::path file = directory / runnerFileName(extension.name);
  if (auto written = writeFileAtomically(file, runnerFileText(extension)); !written) {
    return written.error();
  }
  return file;
}

Result<bool> removeRunnerFile(std::string_view name, const std::filesystem::path& directory) {
  // The check comes before the path is built, so a name like "../x" cannot lead out of
  // `directory`; it counts as having no file.
  if (!InstalledExtensions::isInstallableName(name)) return false;
  const std::filesystem::path file = directory / runnerFileName(name);
  std::error_code error;
  // A file that does not exist sets no error and yields false, so removing twice is not a failure.
  const bool removed = std::filesystem::remove(file, error);
  if (error) return SystemError(error.value(), "unlink", file.string());
  return removed;
}

}  // namespace nimbrel
