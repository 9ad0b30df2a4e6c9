#pragma once

#include <chrono>
#include <string_view>

#include "Foundation/Result.h"

namespace nimbrel {

// Whether the session bus reaches the program that owns `busName`: pings it
// (org.freedesktop.DBus.Peer.Ping), which makes the bus start a program
// that is activatable under that name. The bus is the one of
// DBUS_SESSION_BUS_ADDRESS, else "$XDG_RUNTIME_DIR/bus"; none is started.
// Fails with GDBus's error (domain
// "GDBus", its message) when there is no session bus, nobody owns or can be
// started for the name, or no answer comes within `timeout`. Blocks; any
// thread.
Result<void> pingOnSessionBus(std::string_view busName, std::chrono::milliseconds timeout);

}  // namespace nimbrel
