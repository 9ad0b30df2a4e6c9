#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FileSystem/FileOperations.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// Whole-file reads and writes. Every function blocks and is safe from any
// thread; failures are `SystemError`s naming the step and the path.

// The largest file `readFile*` reads unless told otherwise: 64 MiB.
inline constexpr std::size_t kDefaultFileReadLimit = std::size_t{64} << 20;

// The bytes of the file at `path`. A file larger than `limit` fails with
// SystemError(EFBIG, "read", path) without being read whole; a directory
// fails at "read" (EISDIR). The size is only a hint: a file that grows or
// shrinks while it is read gives the bytes read up to its end.
Result<Data> readFileData(const std::filesystem::path& path,
                          std::size_t limit = kDefaultFileReadLimit);
// The same as text (bytes unchanged, no encoding check).
Result<std::string> readFileText(const std::filesystem::path& path,
                                 std::size_t limit = kDefaultFileReadLimit);

// Replaces the file at `path` with `bytes` so that a reader, or the file
// after a crash, has either the old contents whole or the new ones whole: the
// bytes go to a new temporary file in the same directory, are synced, and the
// temporary is renamed over `path`. The new file gets `mode` (through the
// umask). On failure at any step the temporary is removed and `path` is left
// as it was. The directory must exist. `operations` is the seam for tests.
Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                 mode_t mode = 0644,
                                 FileOperations& operations = FileOperations::system());

}  // namespace nimbrel
