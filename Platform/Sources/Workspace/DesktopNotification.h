#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Result.h"

namespace nimbrel {

// A notification for the desktop's notification server.
struct DesktopNotification {
  enum class Urgency : std::uint8_t { low = 0, normal = 1, critical = 2 };
  // The program that sends it, as the server shows it.
  std::string applicationName;
  std::string summary;
  std::string body;
  Urgency urgency = Urgency::normal;
};

// Shows `notification` through org.freedesktop.Notifications on the session
// bus (GDBus), waiting at most two seconds for the server; answers the id it
// gave. Fails with a GenericError (domain "DesktopNotification") when there
// is no session bus (DBUS_SESSION_BUS_ADDRESS unset: nothing is started to
// find one), no server answers, or it refuses. Blocks; safe from any thread.
Result<std::uint32_t> postDesktopNotification(const DesktopNotification& notification);

}  // namespace nimbrel
