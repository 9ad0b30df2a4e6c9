/*
 * Builds an extension package from a directory or from a single JSON file, and words failures for
 * the person who wrote the package. Both routes read bytes under the same size limit, decode them
 * and return at the first failure, passing it through `readError` or `decodeError`, which keep the
 * original error as the cause. For a directory, the manifest is read and decoded before the script
 * is touched, so when both are bad only the manifest is reported.
 */
#include "Packaging/PackageFiles.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "Coding/DecodingError.h"
#include "Digest/SHA256.h"
#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "FileSystem/FileKindError.h"
#include "FileSystem/Files.h"
#include "Foundation/SystemError.h"
#include "Foundation/UTF8.h"
#include "JSON/JSONDecoder.h"
#include "Packaging/FileContents.h"

namespace nimbrel {
namespace {

[[maybe_unused]] constinit ExtensionsFileLogger logger;

// The manifest as an author writes it: the digest is the packager's job.
struct ManifestDraft {
  std::string name;
  bool hasUserInterface = false;

  // The chain runs left to right, so both fields are filled before `result` receives the draft.
  static Result<ManifestDraft> decode(const Decoder& decoder) {
    ManifestDraft draft;
    return decoder.fields()
        .read("name", draft.name)
        .read("hasUserInterface", draft.hasUserInterface)
        .result(std::move(draft));
  }
};

// What went wrong in a decoding error, in words a package author can act on:
// the platform's debug description, and where in the document it happened.
std::string decodingReason(const Error& error) {
  const auto* decoding = error.as<DecodingError>();
  // Errors of another type have no coding path to report, so their own description is used.
  if (decoding == nullptr) return error.localizedDescription();
  std::string reason = decoding->context().debugDescription;
  // Only corrupted data gets the underlying error's text added. With description "D", underlying
  // text "U" and path "name" the result is "D U (at name)"; an error at the top of the document
  // has an empty path and gets no suffix.
  if (decoding->kind() == DecodingError::Kind::dataCorrupted) {
    if (const auto& underlying = decoding->context().underlyingError) {
      reason.append(" ").append(underlying->localizedDescription());
    }
  }
  const std::string path = codingPathText(decoding->codingPath());
  if (!path.empty()) reason.append(" (at ").append(path).append(")");
  return reason;
}

NimbrelError readError(const std::filesystem::path& file, const Error& error,
                       CallSite site = CallSite::current()) {
  std::string reason = error.localizedDescription();
  if (const auto* system = error.as<SystemError>()) {
    // The system's text for EFBIG would not tell the author the limit, so this case returns a
    // sentence of its own that gives it in bytes.
    if (system->errnoValue() == EFBIG) {
      return nimbrelError(error,
                          file.string() + " is larger than the package limit of " +
                              std::to_string(ExtensionPackage::kMaximumEncodedSize) + " bytes",
                          site);
    }
    reason = std::system_category().message(system->errnoValue());
  } else if (const auto* kind = error.as<FileKindError>()) {
    reason = kind->kindCode() == FileKindError::outsideDirectory
                 ? "it is a link that leads outside the package directory"
                 : "it is " + kind->reason();
  }
  return nimbrelError(error, "Could not read " + file.string() + ": " + reason, site);
}

NimbrelError decodeError(const std::filesystem::path& file, const char* what, const Error& error,
                         CallSite site = CallSite::current()) {
  return nimbrelError(error, file.string() + " is not " + what + ": " + decodingReason(error),
                      site);
}

}  // namespace

Result<ExtensionPackage> packageFromDirectory(const std::filesystem::path& directory) {
  // The joined paths serve only the messages; the reads take the directory and the file name
  // apart, so that they can check that the file stays inside the directory.
  const std::filesystem::path manifestFile = directory / kPackageManifestFileName;
  const std::filesystem::path entryPointFile = directory / kPackageEntryPointFileName;
  auto manifestBytes = readRegularFileInside(directory, kPackageManifestFileName,
                                             ExtensionPackage::kMaximumEncodedSize);
  if (!manifestBytes) return readError(manifestFile, manifestBytes.error());
  auto draft = JSONDecoder().decode<ManifestDraft>(textView(*manifestBytes));
  if (!draft) return decodeError(manifestFile, "a valid package manifest", draft.error());
  auto source = readRegularFileInside(directory, kPackageEntryPointFileName,
                                      ExtensionPackage::kMaximumEncodedSize);
  if (!source) return readError(entryPointFile, source.error());
  if (!isValidUTF8(*source)) {
    return NimbrelError(entryPointFile.string() + " is not UTF-8 text");
  }
  // Text and digest come from the same buffer, so an edit of index.js during the call cannot make
  // them disagree.
  ExtensionPackage package;
  package.manifest.name = std::move(draft->name);
  package.manifest.hasUserInterface = draft->hasUserInterface;
  package.manifest.sha256 = sha256Hex(source->data(), source->size());
  package.entryPoint.assign(source->begin(), source->end());
  return package;
}

// With no package directory to stay inside, this read takes just a path and the limit.
Result<ExtensionPackage> packageFromFile(const std::filesystem::path& file) {
  // A package file is JSON as sent, so the same limit holds.
  auto bytes = readRegularFileData(file, ExtensionPackage::kMaximumEncodedSize);
  if (!bytes) return readError(file, bytes.error());
  auto package = ExtensionPackage::fromJSON(*bytes);
  if (!package) return decodeError(file, "a valid extension package", package.error());
  return package;
}

}  // namespace nimbrel
