#include "FileSystem/BaseDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

// An absolute path from the environment, without trailing slashes.
std::optional<std::filesystem::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value != '/') return std::nullopt;
  std::string text(value);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return std::filesystem::path(text);
}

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
  if (kind == BaseDirectory::runtime) {
    if (auto overridden = absoluteFromEnvironment("NIMBREL_RUNTIME_DIR")) return *overridden;
    if (auto runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR")) return *runtime;
    return std::filesystem::path("/tmp/nimbrel-" + std::to_string(::geteuid()));
  }
  auto base = baseDirectory(kind);
  if (!base) return base;
  return *base / "nimbrel";
}

}  // namespace nimbrel
