#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "FileSystem/UniqueFd.h"
#include "Foundation/Result.h"

namespace nimbrel {

// Thin, errno-preserving wrappers over Unix-domain stream sockets. Every
// descriptor made here is close-on-exec. Failures are `SystemError`s whose
// errno value callers may test (ENOENT, ECONNREFUSED, ...).

// Connects to the socket at `path` (blocking connect, which on a Unix
// socket only waits for room in the listener's backlog).
Result<UniqueFd> connectUnixSocket(const std::string& path);

// Binds a new socket to `path` (which must not exist), restricts it to
// mode 0600 and listens.
Result<UniqueFd> listenUnixSocket(const std::string& path, int backlog = 128);

// True when `fd` is a listening Unix-domain stream socket.
bool isListeningUnixSocket(int fd);

// The effective uid of the process at the other end of a connected socket,
// as the kernel recorded it at connect time.
Result<uid_t> peerUid(int fd);

// Succeeds when the peer of the connected socket `fd` runs as
// `expectedUid` (this process's effective uid unless told otherwise);
// fails with LinkError::peerRefused naming `path` and both uids when it runs
// as anyone else, or with the SystemError of the credentials query.
Result<void> requirePeerUid(int fd, const std::string& path, uid_t expectedUid = ::geteuid());

// Puts `fd` into non-blocking mode.
Result<void> setNonBlocking(int fd);

}  // namespace nimbrel
