#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Foundation/Result.h"
#include "Packaging/InstalledExtensions.h"

namespace nimbrel {

// The runner files that let a desktop's search runner find the search
// bridge's object of one installed extension: a desktop entry per
// search-enabled extension in "$XDG_DATA_HOME/krunner/dbusplugins/", named
// by `runnerFileName` and pointing at `runnerObjectPath` on the bridge's bus
// name (SearchBridgeNames.h). Calls block; safe from any thread.

// "<data home>/krunner/dbusplugins"; fails when no home is known.
Result<std::filesystem::path> runnerFileDirectory();

// The desktop entry of `extension`: its title, description and icon (an
// icon file as its absolute path in the store), the bridge's bus name and
// the extension's object path.
std::string runnerFileText(const InstalledExtension& extension);

// Writes (replacing) the runner file of `extension` in `directory`, which is
// created when missing, and returns its path.
Result<std::filesystem::path> writeRunnerFile(const InstalledExtension& extension,
                                              const std::filesystem::path& directory);

// Removes the runner file of extension `name` from `directory`: true when
// there was one.
Result<bool> removeRunnerFile(std::string_view name, const std::filesystem::path& directory);

}  // namespace nimbrel
