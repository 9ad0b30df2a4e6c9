/*
 * Looks a search bridge file up on disk, the user's data directory before the system ones, so a
 * user's own copy wins.
 */
#include "Search/SearchBridgeFiles.h"

#include <system_error>
#include <vector>

#include "FileSystem/BaseDirectories.h"

namespace nimbrel {

std::optional<std::filesystem::path> findSearchBridgeFile(const SearchBridgeFile& file) {
  std::vector<std::filesystem::path> directories;
  if (!file.systemOnly) {
    if (auto home = baseDirectory(BaseDirectory::data)) directories.push_back(*home);
  }
  for (auto& directory : systemDataDirectories()) directories.push_back(std::move(directory));
  for (const auto& directory : directories) {
    const auto candidate = directory / file.relativePath;
    std::error_code error;
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

}  // namespace nimbrel
