#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Bundle/Bundle.h"
#include "Foundation/Result.h"
#include "Packaging/ExtensionPackage.h"
#include "URL/URL.h"

namespace nimbrel {

// The JavaScript API file as read from the resource bundle.
struct JavaScriptAPIFile {
  URL url;              // file URL of api/index.js: the source URL to evaluate it with
  std::string content;  // its UTF-8 text
  // SHA-256 of `content` as hex, as the loader read it (empty when the file
  // was made some other way): every package start names it in its record.
  std::string sha256;
};

// Reads the JavaScript API file and the example packages of the resource
// bundle (Packaging/ResourceBundle.h). Made on demand; its operations keep no
// reference to the loader, so it may go as soon as a call returns.
//
// Files are read in parallel on the user-interactive global queue and every
// result is delivered on the main queue, except the two "not in the bundle"
// failures, which are delivered at once on the calling thread before the
// call returns. Each completion runs exactly once. A caller whose completion
// must not outlive it captures itself weakly and does nothing when gone.
//
// Failures are `NimbrelError`s built from a message:
//   "Invalid API URL"                 api/index.js is not in the bundle
//   "Could not load URL: <url>"       it cannot be read or is not UTF-8
//   "Invalid example package URLs"    package.json or index.js is missing
//   "Could not load URLs: [<manifest url>, <entry point url>]"
//                                     either cannot be read, or index.js is
//                                     not UTF-8
//   "Could not decode manifest"       package.json is no valid manifest (the
//                                     decoding error is dropped)
// where a URL is the file's "file://" URL.
class PackageLoader {
 public:
  using APICompletion = std::function<void(Result<JavaScriptAPIFile>)>;
  using PackageCompletion = std::function<void(Result<ExtensionPackage>)>;

  // A loader of the process's resource bundle, found on the first load
  // (stopping the process when it is missing, see `resourceBundle()`).
  PackageLoader() = default;
  // A loader of `bundle` instead (tests, tools).
  explicit PackageLoader(Bundle bundle) : bundle_(std::move(bundle)) {}

  // Reads api/index.js.
  void loadJavaScriptAPI(APICompletion completion) const;
  // Reads api/index.js on the calling thread, with the failures of
  // `loadJavaScriptAPI` (the unreadable file is logged the same way); for
  // work prepared ahead, off the main queue.
  Result<JavaScriptAPIFile> readJavaScriptAPI() const;
  // Reads examples/<name>/package.json and examples/<name>/index.js into a
  // package whose entry point is the text of index.js.
  void loadExamplePackage(std::string_view name, PackageCompletion completion) const;

 private:
  const Bundle& bundle() const;
  // api/index.js in the bundle, when the bundle has it.
  std::optional<std::filesystem::path> apiFilePath() const;

  std::optional<Bundle> bundle_;
};

}  // namespace nimbrel
