#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Foundation/Value.h"

namespace nimbrel {

// The bytes of the files one `loadFiles` run could read, by path; files that
// could not be read are absent.
using FileTable = std::map<std::filesystem::path, Data>;

// Reads `file` on the calling thread; one that cannot be read is logged at
// error level, "Could not load data for URL: " and its file URL, and
// nothing is returned.
std::optional<Data> loadFile(const std::filesystem::path& file);

// Reads `files` in parallel, each as one task on the user-interactive global
// queue, and hands the table to `completion` on the main queue once every
// read is done, also for an empty list. A file that cannot be read is logged
// once (as by `loadFile`) and left out. Returns at once from any thread; the
// table is only touched on the main queue; `completion` runs exactly once and
// never inside this call.
void loadFiles(const std::vector<std::filesystem::path>& files,
               std::function<void(FileTable)> completion);

}  // namespace nimbrel
