#include "FileCache/FileCache.h"

#include <limits>
#include <system_error>
#include <utility>

#include "Extensions/Data+Additions.h"
#include "FileSystem/Directories.h"
#include "FileSystem/Files.h"

namespace nimbrel {
namespace {

// A single component naming an entry of the directory itself.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The name without its extension: up to the last ".", unless that dot starts
// or ends the name (".profile" and "name." have no extension).
std::string_view baseName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
  return name.substr(0, dot);
}

}  // namespace

FileCacheError::FileCacheError(std::string_view fileName) : fileName_(fileName) {}

std::string FileCacheError::description() const {
  std::string shown;
  for (char c : fileName_) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return "Not a file name in the cache: \"" + shown + "\"";
}

FileCache::FileCache(URL directory) : directory_(std::move(directory)), path_(directory_.path()) {}

FileCache::FileCache(const std::filesystem::path& path)
    : directory_(URL::fileURL(path.string(), true)), path_(path) {}

Result<URL> FileCache::store(const Data& data) const {
  std::string name = sha256(data);
  if (const std::optional<std::string> extension = pathExtension(data)) name += "." + *extension;
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (auto written = writeFileAtomically(path_ / name, bytes); !written) return written.error();
  return URL::fileURL((path_ / name).string());
}

Result<Data> FileCache::load(std::string_view fileName) const {
  if (!isPlainFileName(fileName)) return FileCacheError(fileName);
  return readFileData(path_ / std::string(fileName), std::numeric_limits<std::size_t>::max());
}

Result<void> FileCache::deleteKey(std::string_view key) const {
  if (!isPlainFileName(key)) return FileCacheError(key);
  const std::string wanted(key);
  return removeEntries(&wanted);
}

Result<void> FileCache::deleteAll() const { return removeEntries(nullptr); }

Result<void> FileCache::removeEntries(const std::string* key) const {
  auto entries = listDirectory(path_);
  if (!entries) return entries.error();
  for (const DirectoryEntry& entry : *entries) {
    if (entry.name.front() == '.') continue;  // hidden, and stores in flight
    if (key != nullptr && baseName(entry.name) != *key) continue;
    // An entry that cannot be removed stays; the others are still tried.
    std::error_code ignored;
    std::filesystem::remove_all(path_ / entry.name, ignored);
  }
  return success();
}

}  // namespace nimbrel
