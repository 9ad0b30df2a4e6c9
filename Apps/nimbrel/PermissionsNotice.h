#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ExtensionRun.h"
#include "Foundation/Result.h"
#include "Packaging/ExtensionPermissions.h"

namespace nimbrel::cli {

// What `nimbrel run` and `nimbrel info` tell a person about the manifest's
// "permissions" key.

// The permissions of what a run was given: a package directory or package
// file, an installed extension (see `permissionsOfPackage`), or an example of
// the resource bundle (none when there is no such example: the run reports
// that itself). Fails, naming the file and the entry, for a malformed key.
Result<ExtensionPermissions> permissionsOfRunTarget(const RunTarget& target);

// One line per declared permission: "  network: a.example.com, *.example.org"
// and "  files: ~/x (/home/me/x)" (an entry with a variable shows its
// expansion too). Empty when nothing is declared.
std::vector<std::string> permissionLines(const ExtensionPermissions& permissions);

// Prints on standard error what the extension `target` declares, the
// first time it runs with these permissions: which ones were shown is kept
// in `<state directory>/nimbrel/shown-permissions` (one digest of the
// target and its permissions a line). Nothing when nothing is declared; a
// state directory that cannot be written only means the notice comes again.
void showPermissionsOnFirstRun(const std::string& target, const ExtensionPermissions& permissions);

}  // namespace nimbrel::cli
