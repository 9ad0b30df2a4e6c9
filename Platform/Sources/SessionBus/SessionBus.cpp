/*
 * Checks whether a named program answers on the session bus. The name is validated first, then a
 * bus address is found, a connection is opened for this one check, and a single blocking Ping is
 * sent; any reply counts as success. Nothing is kept between calls.
 */
#include "SessionBus/SessionBus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Foundation/Error.h"

namespace nimbrel {
namespace {

// Frees `error` once its code and message are copied, so callers must not touch it afterwards.
// Without an error the code is 0 and the text is `fallback`.
GenericError busFailure(GError* error, const char* fallback) {
  GenericError failure("GDBus", error != nullptr ? error->code : 0,
                       error != nullptr ? error->message : fallback);
  if (error != nullptr) g_error_free(error);
  return failure;
}

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the socket the
// user's service manager keeps in the runtime directory. Never a bus made on
// the spot (GDBus's X11 autolaunch would start one).
std::optional<std::string> sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return std::string(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative runtime directory yields no address.
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  const std::string socket = std::string(runtime) + "/bus";
  if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return std::nullopt;
  // Commas and semicolons separate parts of a D-Bus address, so the path is escaped: "/run/a
  // b/bus" becomes "/run/a%20b/bus".
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

}  // namespace

Result<void> pingOnSessionBus(std::string_view busName, std::chrono::milliseconds timeout) {
  const std::string name(busName);
  // GDBus rejects a malformed name as a caller's mistake without filling in a GError, so it is
  // caught here to give a proper message. The copy above supplies the terminating null that a
  // string_view does not promise.
  if (!g_dbus_is_name(name.c_str())) {
    return GenericError("GDBus", G_IO_ERROR_INVALID_ARGUMENT, "Not a bus name: " + name);
  }
  auto address = sessionBusAddress();
  if (!address) {
    return GenericError("GDBus", G_IO_ERROR_NOT_FOUND,
                        "No session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no "
                        "$XDG_RUNTIME_DIR/bus)");
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) return busFailure(error, "No session bus");
  GVariant* answer = g_dbus_connection_call_sync(
      bus, name.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, &error);
  // Released before the answer is examined, so both outcomes let go of the connection.
  g_object_unref(bus);
  if (answer == nullptr) return busFailure(error, "No answer");
  g_variant_unref(answer);
  return success();
}

}  // namespace nimbrel
