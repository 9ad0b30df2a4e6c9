#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FileSystem/UniqueFd.h"
#include "Foundation/Result.h"

namespace nimbrel {

// How a client starts a service that nobody is listening for.
struct ServiceLaunchOptions {
  // The service executable. Empty: never start anything, only connect.
  std::string executablePath;
  // argv[1...] of the service (argv[0] is the executable path).
  std::vector<std::string> arguments;
  // Where the service's stdout and stderr go (appended, created 0600).
  // Empty: "<serviceStateDirectory()>/extension-host.log".
  std::string logFilePath;
  // Variables set in the service's environment on top of the client's own.
  std::vector<std::pair<std::string, std::string>> environment;
};

// Connects to the socket of service `name`. When nobody listens there
// (ENOENT or ECONNREFUSED) and `launch.executablePath` is set, this client
// takes the service's lock file (flock, so two clients cannot both start
// it), connects once more in case another client just started it, else
// binds the socket itself, starts the executable with the listening socket
// as fd 3 following the systemd socket-activation protocol (LISTEN_FDS=1,
// LISTEN_PID=<service pid>, LISTEN_FDNAMES=<name>), and connects. The
// service is detached (its own session, reparented away from the client,
// stdin /dev/null, stdout and stderr to the log file), so it outlives the
// client and never writes to the client's terminal.
//
// Blocks the calling thread for the connect and the start (a fork and an
// exec). Fails with the connect's `SystemError` when nobody listens and
// there is nothing to start, or with LinkError::serviceLaunchFailed when the
// executable cannot be started (the exec's errno in the message).
Result<UniqueFd> connectOrLaunchService(std::string_view name, const ServiceLaunchOptions& launch);

// Service side, when not started through socket activation: binds and
// listens on the socket of service `name` itself, under the same lock as
// the clients. Fails with EADDRINUSE (SystemError) when a service already
// listens there; a socket left behind by a service that has exited is
// replaced.
Result<UniqueFd> listenOnServiceSocket(std::string_view name);

// Service side: the listening socket handed over by socket activation, when
// LISTEN_PID is this process and LISTEN_FDS >= 1 (fd 3, which must be a
// listening Unix stream socket). Reads and then removes LISTEN_PID,
// LISTEN_FDS and LISTEN_FDNAMES so that children of the service do not
// take the socket for theirs. Call it early in `main`, before threads start.
// An invalid fd when the process was not started that way.
UniqueFd takeActivatedListenSocket();

}  // namespace nimbrel
