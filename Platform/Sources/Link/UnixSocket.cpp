/*
 * Opens, checks and adjusts Unix-domain stream sockets addressed by file system path. Connecting
 * and listening both build their address through one helper, so an unusable path fails before a
 * socket exists. The peer check builds on the kernel's credentials query and needs a connected
 * descriptor. The functions keep no state between calls.
 */
#include "Link/UnixSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FileSystem/SystemCalls.h"
#include "Foundation/SystemError.h"
#include "Link/LinkError.h"

namespace nimbrel {
namespace {

Result<sockaddr_un> address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL, which the copy below includes: with a
  // 108-byte `sun_path`, 107 characters fit and 108 fail. An empty path reports the same
  // ENAMETOOLONG.
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
    return SystemError(ENAMETOOLONG, "socket path", path);
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

}  // namespace

Result<UniqueFd> connectUnixSocket(const std::string& path) {
  auto addr = address(path);
  if (!addr) return addr.error();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return SystemError::fromErrno("socket", path);
  const int rc = retryingOnInterrupt([&] {
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr.value()),
                     sizeof(sockaddr_un));
  });
  if (rc != 0) return SystemError::fromErrno("connect", path);
  return fd;
}

Result<UniqueFd> listenUnixSocket(const std::string& path, int backlog) {
  auto addr = address(path);
  if (!addr) return addr.error();
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return SystemError::fromErrno("socket", path);
  // A bind that fails, as with EADDRINUSE on an existing path, unlinks nothing: the file there is
  // not this call's. After it succeeds, each failure removes the file it created.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) !=
      0) {
    return SystemError::fromErrno("bind", path);
  }
  // The directory is private already; the mode is the second fence.
  if (::chmod(path.c_str(), 0600) != 0) {
    // Captured before the unlink, which may overwrite errno.
    const auto error = SystemError::fromErrno("chmod", path);
    ::unlink(path.c_str());
    return error;
  }
  // Comes after the chmod, so the mode is set before a client can connect; until this call
  // connects get ECONNREFUSED.
  if (::listen(fd.get(), backlog) != 0) {
    const auto error = SystemError::fromErrno("listen", path);
    ::unlink(path.c_str());
    return error;
  }
  return fd;
}

bool isListeningUnixSocket(int fd) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) != 0 || value == 0) {
    return false;
  }
  // getsockopt writes the result's size back into `length`, so it is reset before each query.
  length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX) {
    return false;
  }
  length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) == 0 && value == SOCK_STREAM;
}

Result<uid_t> peerUid(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return SystemError::fromErrno("getsockopt SO_PEERCRED");
  }
  return credentials.uid;
}

Result<void> requirePeerUid(int fd, const std::string& path, uid_t expectedUid) {
  auto uid = peerUid(fd);
  if (!uid) return uid.error();
  if (*uid == expectedUid) return success();
  return LinkError(LinkError::peerRefused, "The service at " + path + " runs as uid " +
                                               std::to_string(*uid) + ", not as this user (uid " +
                                               std::to_string(expectedUid) + "): refused");
}

Result<void> setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // ORs into the current flags because F_SETFL replaces them, and would otherwise clear ones such
  // as O_APPEND.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return SystemError::fromErrno("fcntl O_NONBLOCK");
  }
  return success();
}

}  // namespace nimbrel
