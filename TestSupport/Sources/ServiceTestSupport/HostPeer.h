#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "FileSystem/UniqueFd.h"
#include "Link/Connection.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCTestSupport/FakeHost.h"

namespace nimbrel::testing {

// One host-app end of a connection to the service, as tests make it: a
// recording `FakeHost` exported on a client connection over `socket`, the
// service's proxy, and whether the connection has ended. Made and used on
// the test's thread; the connection's queue writes only the host and
// `ended`.
struct HostPeer {
  // Connects over `socket` (resumed at once); with `answerCalls`, the host
  // answers every call at once with true (`FakeHost::answerCalls`).
  explicit HostPeer(UniqueFd socket, bool answerCalls = false);
  HostPeer(const HostPeer&) = delete;
  HostPeer& operator=(const HostPeer&) = delete;

  std::shared_ptr<xpc_test::FakeHost> host = std::make_shared<xpc_test::FakeHost>();
  std::shared_ptr<Connection> connection;
  std::unique_ptr<XPCExtensionAPIProxy> service;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  // The service process on the other end, where the test knows it.
  pid_t servicePid = -1;

  // Sends `ping` and adds its answer ("pong") to the host's events.
  void ping();
  std::vector<std::string> events() const { return host->events(); }
  // The answers to `ping` so far.
  std::size_t pongs() const;
};

}  // namespace nimbrel::testing
