#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Bundle/Bundle.h"
#include "FileSystem/FileOperations.h"
#include "Foundation/Result.h"
#include "URL/URL.h"

// File-system chores around updates and the clipboard history: temporary,
// updates and clipboard directories, replacing an item, the downloads
// directory. Every operation blocks the calling thread, keeps no state and
// is safe from any thread. Failures of the system calls come back as
// `SystemError`s naming the call and the path; nothing is logged here.
namespace nimbrel::FileManager {

// A new private directory (mode 0700) named by a fresh upper-case UUID in
// the user's temporary directory ($TMPDIR, else /tmp), which is created
// when missing. Fails (EEXIST) rather than use anything already at the
// path, a symbolic link included: it could belong to someone else.
Result<URL> createTemporaryDirectory();
// The same for the directory `name` inside `parent`.
Result<URL> createTemporaryDirectory(const std::filesystem::path& parent, std::string_view name);

// True only when an item exists at `path` and is a directory (symbolic
// links followed).
bool isDirectory(const std::string& path);

// The user's downloads directory (see `nimbrel::downloadsDirectory`), as a
// directory URL; neither created nor checked. SystemError(ENOENT) when no
// home directory is known.
Result<URL> downloadsDirectory();

// Puts a copy of the item at `source` (a file, or a directory with all it
// holds) at `destination`: true when an item was there and has been
// replaced, false when the destination was free. The copy is made beside
// the destination under a temporary name and then renamed into place (for
// an existing item, exchanged with it and the old one removed), so at every
// moment the destination holds either the old item whole or the new one.
// On failure the temporary copy is removed and the destination is as it
// was. `operations` is the seam tests use to fail the rename.
Result<bool> replaceItem(const URL& destination, const URL& source,
                         FileOperations& operations = FileOperations::system());

// "Updates" in `bundle`'s application-support directory, made with any
// missing parents. NimbrelError "Cannot create directory for updates" when
// there is no application-support directory, else the system's error.
Result<URL> createUpdatesDirectory(const Bundle& bundle = Bundle::main());
// Removes that directory with everything in it. NimbrelError "Cannot
// remove directory for updates" when there is no application-support
// directory, else the system's error (ENOENT when it does not exist).
Result<void> removeUpdatesDirectory(const Bundle& bundle = Bundle::main());
// "Clipboard" in `bundle`'s cache directory, made with any missing parents.
// NimbrelError "Cannot create directory for clipboard history" when there is
// no cache directory, else the system's error.
Result<URL> createClipboardDirectory(const Bundle& bundle = Bundle::main());

}  // namespace nimbrel::FileManager
