#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FileSystem/UniqueFd.h"
#include "Foundation/Result.h"
#include "Link/Connection.h"

namespace nimbrel {

class Listener;

// Decides about each new connection of a listener, like the platform's
// listener delegate. Called on the listener's queue, one connection at a
// time, after the peer's uid was checked.
class ListenerDelegate {
 public:
  virtual ~ListenerDelegate() = default;

  // Configure `connection` (exported object, remote proxy, handlers), resume
  // it and return true to accept it; return false to close it. The listener
  // keeps no reference: a resumed connection keeps itself alive until it
  // ends.
  virtual bool shouldAcceptNewConnection(Listener& listener,
                                         const std::shared_ptr<Connection>& connection) = 0;
};

struct ListenerOptions {
  // How long the service may sit with no connection and no process activity
  // (ProcessActivity.h) before `idleExitAction` runs. Absent: never.
  std::optional<std::chrono::steady_clock::duration> idlePeriod = std::chrono::seconds(30);
  // Runs on the listener's thread when the idle period has passed. Empty:
  // flush stdio and end the process with status 0 (`_exit`, so no static
  // destructor races the threads still running). Runs once per idle stretch.
  std::function<void()> idleExitAction;
  std::size_t maximumMessageSize = MessageDecoder::kDefaultMaximumMessageSize;

  // The defaults, with the idle period taken from NIMBREL_IDLE_EXIT_SECONDS
  // when it holds a non-negative number of seconds (fractions allowed).
  static ListenerOptions fromEnvironment();
};

// Accepts connections on a listening Unix-domain socket on its own thread.
// Each accepted peer must run as the same user as this process (SO_PEERCRED):
// any other is closed with an error record ("Peer refused") and never reaches
// the delegate. Tracks the open connections and the process activities for
// the idle exit. Lives as long as its owner keeps it (a service keeps it for
// the process).
class Listener {
 public:
  // The listener of service `name`: the socket handed over by socket
  // activation when the process was started that way (a client's launch or a
  // systemd socket unit), else the service's own socket, bound here
  // (ServiceActivation.h). Call it early in `main`, before threads start.
  static Result<std::unique_ptr<Listener>> forService(std::string_view name,
                                                      ListenerOptions options);

  // A listener on an already listening socket; `label` names its
  // connections ("<label>#<n>").
  static std::unique_ptr<Listener> make(UniqueFd listening, std::string label,
                                        ListenerOptions options);

  // Stops accepting (see `invalidate`). Open connections go on.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Not owned; must outlive the listener (or be replaced before it goes).
  // Without a delegate every connection is closed.
  void setDelegate(ListenerDelegate* delegate);

  // Starts accepting on the listener's thread and returns. A service then
  // hands its main thread to the main queue (`dispatchMain()`).
  void resume();

  // Stops accepting and closes the listening socket; waits for the
  // listener's thread unless called on it. Later calls do nothing. On the
  // listener's own thread (the delegate, the idle exit action) the socket
  // is closed before this returns: an idle exit action that ends the
  // process calls it first, so a client connecting meanwhile is refused
  // (and starts a new service) rather than left in the backlog of a
  // process that is going away.
  void invalidate();

  // Connections accepted and not yet ended. Any thread.
  std::size_t connectionCount() const;

  const std::string& label() const;

  struct Core;

 private:
  explicit Listener(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_;
};

}  // namespace nimbrel
