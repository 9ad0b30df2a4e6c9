/*
 * Works out where per-user files belong from environment variables, with defaults below the home
 * directory. Lookups return the first usable source, and a SystemError when none is left. The base
 * directory lookup feeds the application, downloads and variable-expanding functions, so they
 * agree on the fallbacks. Paths are only computed here: nothing is created or checked for
 * existence.
 */
#include "FileSystem/BaseDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "FileSystem/Files.h"
#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

// An absolute path from the environment, without trailing slashes.
std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and relative values all count as absent, so callers move on to their fallback.
  if (value == nullptr || *value != '/') return std::nullopt;
  // The root itself keeps its slash: "/run/user//" becomes "/run/user", and "//" becomes "/".
  std::string text(value);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return std::filesystem::path(text);
}

// $HOME wins over the password database, and a database entry counts only when it too is an
// absolute path.
std::optional<std::filesystem::path> homeDirectory() {
  if (auto home = absoluteFromEnvironment("HOME")) return home;
  if (const passwd* user = ::getpwuid(::getuid());
      user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    return std::filesystem::path(user->pw_dir);
  }
  return std::nullopt;
}

const char* variableOf(BaseDirectory kind) {
  switch (kind) {
    case BaseDirectory::config:
      return "XDG_CONFIG_HOME";
    case BaseDirectory::data:
      return "XDG_DATA_HOME";
    case BaseDirectory::cache:
      return "XDG_CACHE_HOME";
    case BaseDirectory::state:
      return "XDG_STATE_HOME";
    case BaseDirectory::runtime:
      break;
  }
  return "XDG_RUNTIME_DIR";
}

// Null means that the kind has no default below the home directory; `baseDirectory` turns that
// into an error.
const char* homeRelativeOf(BaseDirectory kind) {
  switch (kind) {
    case BaseDirectory::config:
      return ".config";
    case BaseDirectory::data:
      return ".local/share";
    case BaseDirectory::cache:
      return ".cache";
    case BaseDirectory::state:
      return ".local/state";
    case BaseDirectory::runtime:
      break;
  }
  return nullptr;
}

}  // namespace

Result<std::filesystem::path> baseDirectory(BaseDirectory kind) {
  const char* variable = variableOf(kind);
  // A usable variable is enough by itself, so the home directory is looked up only when the
  // default needs it.
  if (auto set = absoluteFromEnvironment(variable)) return *set;
  const char* relative = homeRelativeOf(kind);
  if (relative == nullptr)
    return SystemError(ENOENT, "base directory", std::string("$") + variable);
  auto home = homeDirectory();
  if (!home)
    return SystemError(ENOENT, "base directory", std::string("$") + variable + " or $HOME");
  return *home / relative;
}

Result<std::filesystem::path> applicationDirectory(BaseDirectory kind) {
  // The runtime case cannot fail. Both variables are taken as they stand, with no "nimbrel"
  // appended; the last resort carries the effective user id, as in /tmp/nimbrel-1000, to keep
  // users apart.
  if (kind == BaseDirectory::runtime) {
    if (auto overridden = absoluteFromEnvironment("NIMBREL_RUNTIME_DIR")) return *overridden;
    if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR")) return *runtime;
    return std::filesystem::path("/tmp/nimbrel-" + std::to_string(::geteuid()));
  }
  auto base = baseDirectory(kind);
  if (!base) return base;
  return *base / "nimbrel";
}

// Scans `settings` line by line for key="value". A later valid line replaces an earlier one, while
// a line that does not parse is skipped and leaves the earlier result standing.
std::optional<std::filesystem::path> userDirectoryFromSettings(std::string_view settings,
                                                               std::string_view key,
                                                               const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!settings.empty()) {
    const std::size_t end = settings.find('\n');
    std::string_view line = settings.substr(0, end);
    settings.remove_prefix(end == std::string_view::npos ? settings.size() : end + 1);

    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    // The 3 stands for the equals sign and two quotes. With it, the closing quote cannot be the
    // opening one again: key=" is too short, key="" passes with an empty value.
    if (line.size() < key.size() + 3 || line.substr(0, key.size()) != key ||
        line[key.size()] != '=' || line[key.size() + 1] != '"' || line.back() != '"') {
      continue;
    }
    // For the 16-character key XDG_DOWNLOAD_DIR and the value "$HOME/dl", the line has 27
    // characters: the value starts at 18 and is 27 - 16 - 3 = 8 long.
    const std::string_view quoted = line.substr(key.size() + 2, line.size() - key.size() - 3);
    std::string value;
    bool malformed = false;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      if (quoted[i] == '\\') {
        // A backslash stands for the character after it. At the end of the value it has escaped
        // the closing quote, so the string never ended.
        if (++i == quoted.size()) {
          malformed = true;
          break;
        }
      } else if (quoted[i] == '"') {
        malformed = true;  // an unescaped quote ends the value early
        break;
      }
      value.push_back(quoted[i]);
    }
    if (malformed) continue;

    std::string path;
    constexpr std::string_view kHome = "$HOME";
    // $HOME must be the whole first component: "$HOME/dl" expands, "$HOMEdl" does not. Other
    // relative values, the empty one included, are skipped.
    if (value.compare(0, kHome.size(), kHome) == 0 &&
        (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      path = home.string() + value.substr(kHome.size());
    } else if (!value.empty() && value.front() == '/') {
      path = value;
    } else {
      continue;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    found = std::filesystem::path(path);
  }
  return found;
}

// Needs a home directory even if the setting is absolute. A missing config directory, unreadable
// settings or no valid entry all lead to the default.
Result<std::filesystem::path> downloadsDirectory() {
  auto home = homeDirectory();
  if (!home) return SystemError(ENOENT, "downloads directory", "$HOME");
  if (auto config = baseDirectory(BaseDirectory::config)) {
    if (auto settings = readFileText(*config / "user-dirs.dirs", 1 << 20)) {
      if (auto found = userDirectoryFromSettings(*settings, "XDG_DOWNLOAD_DIR", *home)) {
        return *found;
      }
    }
  }
  return *home / "Downloads";
}

Result<std::filesystem::path> homeDirectoryPath() {
  if (auto home = homeDirectory()) return *home;
  return Error(SystemError(ENOENT, "home directory", "$HOME"));
}

// Expands only a leading ~, $NAME or ${NAME}; other text comes back unchanged. For "${HOME}/a",
// `name` is "HOME", `length` is 7 and `rest` is "/a".
Result<std::filesystem::path> expandingBaseDirectoryVariables(std::string_view text) {
  std::string_view name;
  std::size_t length = 0;
  if (text.starts_with("~")) {
    name = "HOME";
    length = 1;
  } else if (text.starts_with("${")) {
    const auto close = text.find('}');
    if (close == std::string_view::npos)
      return Error(SystemError(EINVAL, "expand", std::string(text)));
    name = text.substr(2, close - 2);
    length = close + 1;
  } else if (text.starts_with("$")) {
    length = text.find('/');
    if (length == std::string_view::npos) length = text.size();
    name = text.substr(1, length - 1);
  } else {
    return std::filesystem::path(text);
  }
  const std::string_view rest = text.substr(length);
  // Refuses "~bob" and "${HOME}x", where the text would run on into the directory's last
  // component.
  if (!rest.empty() && rest.front() != '/') {
    return Error(SystemError(EINVAL, "expand", std::string(text)));
  }
  // Stays in place for a name that matches no branch, so unknown variables fail with EINVAL.
  Result<std::filesystem::path> base = Error(SystemError(EINVAL, "expand", std::string(text)));
  if (name == "HOME") {
    base = homeDirectoryPath();
  } else if (name == "XDG_CONFIG_HOME") {
    base = baseDirectory(BaseDirectory::config);
  } else if (name == "XDG_DATA_HOME") {
    base = baseDirectory(BaseDirectory::data);
  } else if (name == "XDG_CACHE_HOME") {
    base = baseDirectory(BaseDirectory::cache);
  } else if (name == "XDG_STATE_HOME") {
    base = baseDirectory(BaseDirectory::state);
  } else if (name == "XDG_RUNTIME_DIR") {
    base = baseDirectory(BaseDirectory::runtime);
  }
  if (!base) return base;
  // Joined as strings because `rest` starts with a slash: the path operator / would take it as
  // absolute and drop the base.
  return std::filesystem::path(base->string() + std::string(rest));
}

}  // namespace nimbrel
