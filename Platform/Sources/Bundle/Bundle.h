#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// A bundle: a directory holding `Info.json` (the information dictionary:
// CFBundleIdentifier, CFBundleName, CFBundleExecutable,
// CFBundleShortVersionString, ...) and the bundle's resources, which sit in
// the directory itself. A plain value, read-only after it is made, so safe to
// read from any thread.
class Bundle {
 public:
  // The bundle of the running executable: the directory holding it (symbolic
  // links resolved). Made once on first use (thread-safe), kept for the
  // process. Never fails: when that directory has no valid Info.json the main
  // bundle has an empty information dictionary and so no identifier (an
  // Info.json that is present but unreadable is reported once on stderr).
  static const Bundle& main();

  // The bundle at `path`. Fails with a `SystemError` naming Info.json when it
  // cannot be read, or a `GenericError` of domain "Bundle" naming it when it
  // is not a JSON object.
  static Result<Bundle> atPath(const std::filesystem::path& path);

  // The bundle directory, absolute.
  const std::filesystem::path& bundlePath() const { return path_; }
  // CFBundleIdentifier when it is a non-empty string.
  std::optional<std::string> bundleIdentifier() const;
  const Dictionary& infoDictionary() const { return info_; }
  // The value under `key` in the information dictionary, or null; valid as
  // long as this bundle.
  const Value* objectForInfoDictionaryKey(std::string_view key) const { return info_.find(key); }
  // Where resources are looked up: the bundle directory itself.
  const std::filesystem::path& resourcePath() const { return path_; }
  // The bundle's executable: for the main bundle the running one; otherwise
  // CFBundleExecutable inside the bundle directory when that file exists.
  std::optional<std::filesystem::path> executablePath() const;

  // The existing file or directory `<subdirectory>/<name>.<type>` among the
  // resources (`<name>` alone when `type` is empty; a leading dot of `type`
  // is ignored), or nothing. Names that would leave the bundle (an absolute
  // subdirectory, a ".." component, a "/" in name or type) find nothing.
  std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                       std::string_view type = {},
                                                       std::string_view subdirectory = {}) const;
  // The same lookup by name, extension and subdirectory; the file's URL is its
  // absolute path.
  std::optional<std::filesystem::path> urlForResource(std::string_view name,
                                                      std::string_view extension,
                                                      std::string_view subdirectory = {}) const {
    return pathForResource(name, extension, subdirectory);
  }

 private:
  Bundle(std::filesystem::path path, Dictionary info,
         std::optional<std::filesystem::path> runningExecutable = std::nullopt);

  std::filesystem::path path_;
  Dictionary info_;
  std::optional<std::filesystem::path> runningExecutable_;  // set for the main bundle only
};

}  // namespace nimbrel
