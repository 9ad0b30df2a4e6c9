#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Foundation/Result.h"

namespace nimbrel {

// The per-user base directories of the desktop's base directory convention.
enum class BaseDirectory { config, data, cache, state, runtime };

// The base directory of `kind`, read from the environment on every call
// (set variables before threads start): $XDG_CONFIG_HOME, $XDG_DATA_HOME,
// $XDG_CACHE_HOME, $XDG_STATE_HOME, else ~/.config, ~/.local/share,
// ~/.cache, ~/.local/state under $HOME (or the password database's home
// when $HOME is unset); the runtime directory is $XDG_RUNTIME_DIR only.
// Empty or relative values are ignored, as the convention says. Nothing is
// created. SystemError(ENOENT) when no home (or runtime directory) is known.
Result<std::filesystem::path> baseDirectory(BaseDirectory kind);

// This system's own directory of `kind`: "<base>/nimbrel". The runtime
// directory (where service sockets live) is $NIMBREL_RUNTIME_DIR when set
// (tests), else $XDG_RUNTIME_DIR itself, else "/tmp/nimbrel-<euid>". Nothing
// is created: callers that keep private files there check it with
// `checkPrivateDirectory`.
Result<std::filesystem::path> applicationDirectory(BaseDirectory kind);

// The user's home directory: $HOME when it is absolute, else the password
// database's. SystemError(ENOENT) when neither is known.
Result<std::filesystem::path> homeDirectoryPath();

// `text` with a leading "~" or variable expanded: "~" and "$HOME" to the home
// directory, "$XDG_CONFIG_HOME", "$XDG_DATA_HOME", "$XDG_CACHE_HOME" and
// "$XDG_STATE_HOME" to the base directories as `baseDirectory` finds them
// (fallbacks included), "$XDG_RUNTIME_DIR" to the runtime directory; each
// may be written "${NAME}" and must stand alone or before a "/". Text
// without such a start comes back as it is. SystemError(EINVAL) names any
// other variable, or "~user"; the lookups' own errors pass through.
Result<std::filesystem::path> expandingBaseDirectoryVariables(std::string_view text);

// The user's downloads directory as the desktop's user-directory settings
// name it: XDG_DOWNLOAD_DIR in "<config base>/user-dirs.dirs", else
// "<home>/Downloads". Read on every call; nothing is created or checked.
// SystemError(ENOENT) when no home is known; an unreadable or malformed
// settings file counts as absent.
Result<std::filesystem::path> downloadsDirectory();

// The value of `key` in the text of a user-dirs.dirs file: the last line
// `KEY="$HOME/rest"` or `KEY="/absolute"` (backslash escapes inside the
// quotes honoured, a trailing slash dropped) with "$HOME" expanded to
// `home`. Nothing for a missing key, a line of another shape, or a value
// that is neither form (these files are written by a tool, but also by
// hand).
std::optional<std::filesystem::path> userDirectoryFromSettings(std::string_view settings,
                                                               std::string_view key,
                                                               const std::filesystem::path& home);

}  // namespace nimbrel
