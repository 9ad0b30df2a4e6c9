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

// The bytes of the regular file at `path`, read as `readFileData` reads.
// Anything else is refused without waiting on it: the file is opened
// non-blocking and without following a final symbolic link, and a FIFO,
// device, socket, directory or link fails with
// FileKindError(notRegularFile) naming what it is.
Result<Data> readRegularFileData(const std::filesystem::path& path,
                                 std::size_t limit = kDefaultFileReadLimit);

// The same, refusing a link in any component of `path`, not only the last
// (FileKindError(notRegularFile, "a symbolic link")): for a path whose links
// were resolved and checked, so that nothing swapped in since is followed.
// Without the kernel's openat2 only a final link is refused.
Result<Data> readRegularFileWithoutLinks(const std::filesystem::path& path,
                                         std::size_t limit = kDefaultFileReadLimit);

// The same for `name` inside `directory`, which must stay there: links in
// the path are followed only while they lead to somewhere inside
// `directory` (links resolved too); one that leaves it fails with
// FileKindError(outsideDirectory) before anything is opened. A missing file
// or directory fails as `open` does (SystemError).
Result<Data> readRegularFileInside(const std::filesystem::path& directory,
                                   const std::filesystem::path& name,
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
