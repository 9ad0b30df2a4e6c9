#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Foundation/Error.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "URL/URL.h"

namespace nimbrel {

// Blobs kept as files in one directory, each named by the SHA-256 digest of
// its content (64 lower-case hexadecimal digits, the blob's key), followed by
// "." and the type `pathExtension` guesses from its first byte when there is
// one. Equal content is stored once under a stable name. There is no index:
// the directory listing is the index.
//
// A plain value holding only the directory, which the cache never creates.
// Safe from any thread and from several processes: a stored file appears
// whole or not at all, and concurrent stores of one content write the same
// bytes under the same name. Failures are `SystemError`s from the file
// system, or a `FileCacheError` for a name that is not a plain file name.
class FileCache {
 public:
  explicit FileCache(URL directory);
  // The cache in the directory at `path`.
  explicit FileCache(const std::filesystem::path& path);

  const URL& directory() const { return directory_; }

  // Writes `data` under its digest name and returns the file's URL, replacing
  // a file of that name. The write is atomic (a temporary file renamed into
  // place), so a reader or a crash never sees part of a blob. Fails when the
  // directory is missing or cannot be written.
  Result<URL> store(const Data& data) const;

  // The contents of the file `fileName` in the directory, used as given (no
  // extension added): pass the last component of the URL `store` returned.
  // A name holding "/" or NUL, or equal to "", "." or "..", is refused
  // (it would read outside the cache); a missing file fails with ENOENT.
  Result<Data> load(std::string_view fileName) const;

  // Removes every non-hidden entry whose name without its extension equals
  // `key`. An entry that cannot be removed is skipped. Fails only when the
  // directory cannot be listed, or (as `load`) for a key that is not a plain
  // file name.
  Result<void> deleteKey(std::string_view key) const;

  // Removes every non-hidden entry; failures to remove one are skipped.
  // Fails only when the directory cannot be listed.
  Result<void> deleteAll() const;

 private:
  Result<void> removeEntries(const std::string* key) const;

  URL directory_;
  std::filesystem::path path_;
};

// A file name handed to `FileCache` that could name something outside its
// directory. Names the refused input.
class FileCacheError final : public ErrorProtocol {
 public:
  enum class Code : std::int64_t { invalidFileName = 1 };

  explicit FileCacheError(std::string_view fileName);

  Code errorCode() const { return Code::invalidFileName; }
  const std::string& fileName() const { return fileName_; }

  std::string domain() const override { return "FileCache"; }
  std::int64_t code() const override { return static_cast<std::int64_t>(errorCode()); }
  // "Not a file name in the cache: \"<name>\"" (a NUL shown as \0).
  std::string description() const override;

 private:
  std::string fileName_;
};

}  // namespace nimbrel
