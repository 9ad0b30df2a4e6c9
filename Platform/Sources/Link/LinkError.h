#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Error.h"

namespace nimbrel {

// The link's own failures (domain "LinkError"). System-call failures travel as
// `SystemError` instead; these are the protocol- and policy-level ones.
class LinkError final : public ErrorProtocol {
 public:
  enum Code : std::int64_t {
    // Bytes that are not MessagePack, or MessagePack that is not a valid
    // request, response or notification.
    invalidMessage = 1,
    // One message larger than the connection's maximum message size.
    messageTooLarge = 2,
    // A value that has no MessagePack form (a date that is not finite or out
    // of range).
    notTransferable = 3,
    // A send on a connection that was invalidated (by `invalidate()` or
    // because its peer went away).
    connectionInvalid = 4,
    // The peer closed the connection or the socket failed.
    connectionInterrupted = 5,
    // The peer runs as another user; the connection was refused.
    peerRefused = 6,
    // A service name that is empty, contains "/" or is "." / "..".
    invalidServiceName = 7,
    // The socket directory is not private to this user.
    unsafeRuntimeDirectory = 8,
    // An operation arrived with the wrong number or kinds of parameters.
    badArguments = 9,
    // An operation that the exported object does not have.
    unknownMethod = 10,
    // A response that carried a non-nil error field.
    remoteError = 11,
    // The service executable could not be started or never listened.
    serviceLaunchFailed = 12,
    // An operation that needs a reply arrived as a notification or the
    // other way round.
    wrongMessageKind = 13,
    // The peer stopped reading: the output it left unread passed the
    // connection's bound and stayed there past the time limit.
    peerNotReading = 14,
  };

  LinkError(Code code, std::string message);

  std::string domain() const override { return "LinkError"; }
  std::int64_t code() const override { return code_; }
  Code linkCode() const { return code_; }
  const std::string& message() const { return message_; }
  // "<message> (LinkError <code>)"
  std::string description() const override;
  std::string localizedDescription() const override { return message_; }

 private:
  Code code_;
  std::string message_;
};

}  // namespace nimbrel
