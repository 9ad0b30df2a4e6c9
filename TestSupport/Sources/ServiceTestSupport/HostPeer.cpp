/*
 * Wires a fake host to the client end of a service connection, and reads the service's ping
 * answers back out of that host's event list.
 */
#include "ServiceTestSupport/HostPeer.h"

#include <algorithm>
#include <utility>

#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel::testing {

HostPeer::HostPeer(UniqueFd socket, bool answerCalls)
    : connection(Connection::make(std::move(socket), Connection::Role::client, {.label = "host"})) {
  host->answerCalls = answerCalls;
  connection->setExportedObject(std::make_shared<XPCNimbrelAPIExport>(host));
  // Captures the shared flag rather than `this`, so the handler never reaches into the peer
  // itself.
  connection->setInvalidationHandler([ended = ended] { *ended = true; });
  service = std::make_unique<XPCExtensionAPIProxy>(connection->remoteObjectProxy());
  // Resumed last, so the exported host and the handler are in place first.
  connection->resume();
}

void HostPeer::ping() {
  service->ping([host = host](std::string answer) { host->note(std::move(answer)); });
}

std::size_t HostPeer::pongs() const {
  const auto all = events();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), "pong"));
}

}  // namespace nimbrel::testing
