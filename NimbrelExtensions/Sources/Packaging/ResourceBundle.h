#pragma once

// The module's resource bundle, "NimbrelExtensions_NimbrelExtensions.bundle":
// a bundle directory (Info.json beside its resources) holding
//   api/index.js                  the JavaScript API every extension runs on
//   examples/<name>/package.json  the manifest of example package <name>
//   examples/<name>/index.js      its entry point
//
// Where it is looked for, in this order; the first directory that holds a
// bundle of that name which opens wins:
//   1. the main bundle's resource directory;
//   2. the resource directory of the bundle that holds this module's code:
//      the directory of the binary file the loader's code is linked into
//      (asked of the dynamic linker), which differs from 1 only when the
//      module lives in a shared library of its own;
//   3. the main bundle's own directory.
// A bundle keeps its resources in its own directory and the module is
// linked into each program, so for both programs every candidate is the
// directory of the running executable:
//   nimbrel                 <build>/Nimbrel.bundle/
//   nimbrel-extension-host  <build>/Nimbrel.bundle/ExtensionHost.bundle/
// and the build copies the resource bundle into each of them (see
// NimbrelExtensions/Resources/CMakeLists.txt).

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "Bundle/Bundle.h"

namespace nimbrel {

// The bundle's name without the ".bundle" extension.
inline constexpr std::string_view kExtensionsResourceBundleName =
    "NimbrelExtensions_NimbrelExtensions";

// The candidate directories of this process in search order (see above);
// a candidate the system does not report is left out, and a directory
// already listed is not listed again. Thread-safe.
std::vector<std::filesystem::path> resourceBundleSearchDirectories();

// The first `<directory>/NimbrelExtensions_NimbrelExtensions.bundle` among
// `directories`, in order, that opens as a bundle; nothing when none does.
// Reads the file system; thread-safe.
std::optional<Bundle> findResourceBundle(const std::vector<std::filesystem::path>& directories);

// `findResourceBundle`, or the process stops with "unable to find bundle
// named NimbrelExtensions_NimbrelExtensions": a missing resource bundle is a
// broken installation, not a failure to hand back.
Bundle requireResourceBundle(const std::vector<std::filesystem::path>& directories);

// The process's resource bundle: `requireResourceBundle` over
// `resourceBundleSearchDirectories()`, run once on first use (thread-safe)
// and kept for the life of the process.
const Bundle& resourceBundle();

}  // namespace nimbrel
