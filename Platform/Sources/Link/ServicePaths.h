#pragma once

#include <string>
#include <string_view>

#include "Foundation/Result.h"

namespace nimbrel {

// Where a service's socket and logs live. Every function reads the process
// environment, so set the variables below before any thread starts.

// A service name becomes a file name, so it must be one path component:
// not empty, not "." or "..", no "/" and no NUL. LinkError::invalidServiceName
// otherwise.
Result<void> validateServiceName(std::string_view name);

// The directory of service sockets, first of: $NIMBREL_RUNTIME_DIR (tests),
// $XDG_RUNTIME_DIR, /tmp/nimbrel-<euid>. A missing directory is created with
// mode 0700 (its parent must exist). The directory must be a real directory
// (not a symbolic link) owned by this user without group or other
// permissions, else LinkError::unsafeRuntimeDirectory: another user could
// otherwise plant or read sockets there.
Result<std::string> serviceRuntimeDirectory();

// "<runtime directory>/<name>.sock". Fails as above, or with ENAMETOOLONG
// when the path does not fit a socket address.
Result<std::string> serviceSocketPath(std::string_view name);

// "<runtime directory>/<name>.lock": the lock clients take while one of them
// binds the socket and starts the service.
Result<std::string> serviceLockPath(std::string_view name);

// The directory for service logs: $XDG_STATE_HOME/nimbrel, else
// $HOME/.local/state/nimbrel; created (with parents, mode 0700) if missing.
Result<std::string> serviceStateDirectory();

}  // namespace nimbrel
