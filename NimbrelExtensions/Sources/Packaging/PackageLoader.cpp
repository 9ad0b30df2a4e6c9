/*
 * Loads the JavaScript API script and the example packages out of a resource bundle. Each
 * operation first resolves its paths through the bundle and gives up there if one is missing;
 * otherwise it reads the bytes, checks that the script is UTF-8 and builds the result. The
 * asynchronous reads come back as a table keyed by path, where an absent key means the file could
 * not be read. The asynchronous and the blocking load of the API both end in `apiFile`, so they
 * agree on results and messages.
 */
#include "Packaging/PackageLoader.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "Digest/SHA256.h"
#include "Errors/NimbrelError.h"
#include "Foundation/UTF8.h"
#include "Logging/CallSite.h"
#include "Packaging/FileContents.h"
#include "Packaging/FileLoading.h"
#include "Packaging/ResourceBundle.h"

namespace nimbrel {
namespace {

// Errors are located in the public operation that reports them, whichever
// block makes them.
NimbrelError apiError(std::string message, CallSite site = CallSite::current()) {
  // Only the function name is replaced; file and line stay those of the spot that made the error.
  // A failure made in `apiFile` therefore carries this name for `readJavaScriptAPI` too.
  return NimbrelError(std::move(message),
                      CallSite::current(site.file, "loadJavaScriptAPI(completion:)", site.line));
}

NimbrelError exampleError(std::string message, CallSite site = CallSite::current()) {
  return NimbrelError(
      std::move(message),
      CallSite::current(site.file, "loadExamplePackage(name:completion:)", site.line));
}

std::string urlText(const std::filesystem::path& file) {
  return URL::fileURL(file.string()).absoluteString();
}

// The API file from the bytes read from `file` (none when it could not be
// read).
Result<JavaScriptAPIFile> apiFile(const std::filesystem::path& file, const Data* bytes) {
  // The null test must come first, as the UTF-8 check dereferences the pointer. Both cases give
  // the same message.
  if (bytes == nullptr || !isValidUTF8(*bytes)) {
    return apiError("Could not load URL: " + urlText(file));
  }
  return JavaScriptAPIFile{URL::fileURL(file.string()), std::string(bytes->begin(), bytes->end()),
                           sha256Hex(bytes->data(), bytes->size())};
}

}  // namespace

// Both arms refer to a bundle that is kept elsewhere, so no copy is made; a reference to `bundle_`
// is good only as long as the loader.
const Bundle& PackageLoader::bundle() const { return bundle_ ? *bundle_ : resourceBundle(); }

std::optional<std::filesystem::path> PackageLoader::apiFilePath() const {
  return bundle().urlForResource("index", "js", "api");
}

void PackageLoader::loadJavaScriptAPI(APICompletion completion) const {
  auto file = apiFilePath();
  if (!file) {
    completion(apiError("Invalid API URL"));
    return;
  }
  // The path is captured as well as passed because it is the key to look up in the table.
  loadFiles({*file}, [file = *file, completion = std::move(completion)](FileTable table) {
    const auto found = table.find(file);
    completion(apiFile(file, found != table.end() ? &found->second : nullptr));
  });
}

Result<JavaScriptAPIFile> PackageLoader::readJavaScriptAPI() const {
  auto file = apiFilePath();
  if (!file) return apiError("Invalid API URL");
  const auto bytes = loadFile(*file);
  return apiFile(*file, bytes ? &*bytes : nullptr);
}

void PackageLoader::loadExamplePackage(std::string_view name, PackageCompletion completion) const {
  // Copying `name` into the string here means the caller's view need not outlive the call. The
  // name "hello" leads to "examples/hello".
  const std::string subdirectory = "examples/" + std::string(name);
  std::optional<std::filesystem::path> manifestFile =
      bundle().urlForResource("package", "json", subdirectory);
  std::optional<std::filesystem::path> entryPointFile;
  if (manifestFile) entryPointFile = bundle().urlForResource("index", "js", subdirectory);
  if (!manifestFile || !entryPointFile) {
    completion(exampleError("Invalid example package URLs"));
    return;
  }
  loadFiles({*manifestFile, *entryPointFile},
            [manifestFile = *manifestFile, entryPointFile = *entryPointFile,
             completion = std::move(completion)](FileTable table) {
              auto manifestBytes = table.find(manifestFile);
              auto entryPointBytes = table.find(entryPointFile);
              // Both lookups are compared with `end()` before the script's bytes are touched. Only
              // index.js is checked as text here; package.json is left to the decoder.
              if (manifestBytes == table.end() || entryPointBytes == table.end() ||
                  !isValidUTF8(entryPointBytes->second)) {
                completion(exampleError("Could not load URLs: [" + urlText(manifestFile) + ", " +
                                        urlText(entryPointFile) + "]"));
                return;
              }
              // The manifest is used as decoded: unlike `packageFromDirectory`, nothing here
              // computes a digest from index.js.
              auto manifest = ExtensionManifest::fromJSON(manifestBytes->second);
              if (!manifest) {
                completion(exampleError("Could not decode manifest"));
                return;
              }
              const Data& source = entryPointBytes->second;
              completion(ExtensionPackage{std::move(manifest).value(),
                                          std::string(source.begin(), source.end())});
            });
}

}  // namespace nimbrel
