#pragma once

#include <filesystem>

#include "Foundation/Result.h"
#include "Packaging/ExtensionPackage.h"

namespace nimbrel {

// Packages made from files, for the host's command line. Blocking reads on
// the calling thread; safe from any thread. Every failure is a `NimbrelError`
// whose message names the file and says what is wrong with it; the system or
// decoding error behind it is its underlying error.

// The file names of an extension directory.
inline constexpr const char* kPackageManifestFileName = "package.json";
inline constexpr const char* kPackageEntryPointFileName = "index.js";

// The package of an extension directory: the manifest from
// `<directory>/package.json` ("name" and "hasUserInterface" required, any
// "sha256" there ignored) and the text of `<directory>/index.js` as the entry
// point, with "sha256" set to the SHA-256 of the entry point's bytes (64
// lower-case hex digits). Fails when either file cannot be read, the manifest
// is not such a JSON object, or index.js is not UTF-8. Both files must be
// regular files inside `directory` (links are followed only while they stay
// inside it; FIFOs and devices are refused without waiting on them), and
// neither may be larger than `ExtensionPackage::kMaximumEncodedSize`.
Result<ExtensionPackage> packageFromDirectory(const std::filesystem::path& directory);

// The package stored as JSON in `file` (the form sent over the link). Fails
// when the file cannot be read (it too must be a regular file within the
// size limit) or does not decode as a package. The digest is taken as it
// is, as everywhere else.
Result<ExtensionPackage> packageFromFile(const std::filesystem::path& file);

}  // namespace nimbrel
