#include "Link/ServicePaths.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Foundation/SystemError.h"
#include "Link/LinkError.h"

namespace nimbrel {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Creates `path` (mode 0700) unless it exists, then checks that it is private
// to this user.
Result<void> ensurePrivateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return SystemError::fromErrno("mkdir", path);
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return SystemError::fromErrno("lstat", path);
  if (!S_ISDIR(info.st_mode)) {
    return LinkError(LinkError::unsafeRuntimeDirectory, "Not a directory: " + path);
  }
  if (info.st_uid != ::geteuid()) {
    return LinkError(LinkError::unsafeRuntimeDirectory, "Owned by another user: " + path);
  }
  if ((info.st_mode & 077) != 0) {
    return LinkError(
        LinkError::unsafeRuntimeDirectory,
        "Open to other users (mode " + std::to_string(info.st_mode & 0777) + "): " + path);
  }
  return success();
}

Result<void> makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return SystemError::fromErrno("mkdir", prefix);
    }
    if (slash == std::string::npos) return success();
  }
}

Result<std::string> fileInRuntimeDirectory(std::string_view name, std::string_view suffix) {
  if (auto valid = validateServiceName(name); !valid) return valid.error();
  auto directory = serviceRuntimeDirectory();
  if (!directory) return directory.error();
  std::string path = *directory + "/" + std::string(name) + std::string(suffix);
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    return SystemError(ENAMETOOLONG, "socket path", path);
  }
  return path;
}

}  // namespace

Result<void> validateServiceName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return LinkError(LinkError::invalidServiceName,
                     "Invalid service name: \"" + std::string(name) + "\"");
  }
  return success();
}

Result<std::string> serviceRuntimeDirectory() {
  std::string directory = environment("NIMBREL_RUNTIME_DIR");
  if (directory.empty()) directory = environment("XDG_RUNTIME_DIR");
  if (directory.empty()) directory = "/tmp/nimbrel-" + std::to_string(::geteuid());
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (auto checked = ensurePrivateDirectory(directory); !checked) return checked.error();
  return directory;
}

Result<std::string> serviceSocketPath(std::string_view name) {
  return fileInRuntimeDirectory(name, ".sock");
}

Result<std::string> serviceLockPath(std::string_view name) {
  return fileInRuntimeDirectory(name, ".lock");
}

Result<std::string> serviceStateDirectory() {
  std::string base = environment("XDG_STATE_HOME");
  if (base.empty()) {
    const std::string home = environment("HOME");
    if (home.empty()) return SystemError(ENOENT, "state directory", "$HOME");
    base = home + "/.local/state";
  }
  std::string directory = base + "/nimbrel";
  if (auto made = makeDirectories(directory); !made) return made.error();
  return directory;
}

}  // namespace nimbrel
