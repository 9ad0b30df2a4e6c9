/*
 * Turns a service name into the paths of its socket and lock file, and supplies the directory for
 * its log. Socket and lock paths share one route: the name is validated, the runtime directory is
 * created if needed and checked to be private, then the length is tested. Asking for a path can
 * therefore create a directory, and can fail because of the directory's state.
 */
#include "Link/ServicePaths.h"

#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystem/BaseDirectories.h"
#include "FileSystem/Directories.h"
#include "Foundation/SystemError.h"
#include "Link/LinkError.h"

namespace nimbrel {
namespace {

// Creates `path` (mode 0700) unless it exists, then checks that it is private
// to this user.
Result<void> ensurePrivateDirectory(const std::filesystem::path& path) {
  // EEXIST is not a failure, as the directory usually remains from an earlier call. The check
  // below runs in either case, because an existing directory may have another owner or wider
  // permissions.
  if (auto made = createPrivateDirectory(path); !made) {
    const auto* error = made.error().as<SystemError>();
    if (error == nullptr || error->errnoValue() != EEXIST) return made.error();
  }
  auto checked = checkPrivateDirectory(path);
  if (checked) return success();
  const auto* error = checked.error().as<SystemError>();
  if (error == nullptr) return checked.error();
  switch (error->errnoValue()) {
    case ENOTDIR:
      return LinkError(LinkError::unsafeRuntimeDirectory, "Not a directory: " + path.string());
    case EPERM:
      return LinkError(LinkError::unsafeRuntimeDirectory,
                       "Owned by another user: " + path.string());
    case EACCES: {
      auto status = fileStatus(path, false);
      const mode_t mode = status ? status->permissions & 0777 : 0;
      return LinkError(LinkError::unsafeRuntimeDirectory,
                       "Open to other users (mode " + std::to_string(mode) + "): " + path.string());
    }
    default:
      return checked.error();
  }
}

Result<std::string> fileInRuntimeDirectory(std::string_view name, std::string_view suffix) {
  if (auto valid = validateServiceName(name); !valid) return valid.error();
  auto directory = serviceRuntimeDirectory();
  if (!directory) return directory.error();
  std::string path = *directory + "/" + std::string(name) + std::string(suffix);
  // The path must leave room for the terminating NUL. On Linux sun_path has 108 bytes, so 107
  // characters fit: with an 80-character directory, a slash and ".sock", the name may have 21.
  // Both suffixes have five characters, so the lock path meets the same limit.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    return SystemError(ENAMETOOLONG, "socket path", path);
  }
  return path;
}

}  // namespace

Result<void> validateServiceName(std::string_view name) {
  // The name becomes a single path component, so a slash or a dot name would lead out of the
  // runtime directory, and a NUL would cut the path short in system calls.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return LinkError(LinkError::invalidServiceName,
                     "Invalid service name: \"" + std::string(name) + "\"");
  }
  return success();
}

Result<std::string> serviceRuntimeDirectory() {
  auto directory = applicationDirectory(BaseDirectory::runtime);
  if (!directory) return directory.error();
  if (auto checked = ensurePrivateDirectory(*directory); !checked) return checked.error();
  return directory->string();
}

Result<std::string> serviceSocketPath(std::string_view name) {
  return fileInRuntimeDirectory(name, ".sock");
}

Result<std::string> serviceLockPath(std::string_view name) {
  return fileInRuntimeDirectory(name, ".lock");
}

Result<std::string> serviceStateDirectory() {
  auto directory = applicationDirectory(BaseDirectory::state);
  if (!directory) return directory.error();
  // Created on demand, so the default log file can be opened without a separate setup step.
  if (auto made = createDirectories(*directory, 0700); !made) return made.error();
  return directory->string();
}

}  // namespace nimbrel
