#include "SessionBus/SessionBus.h"

#include <gio/gio.h>

#include <optional>
#include <string>

#include "Foundation/Error.h"

namespace nimbrel {
namespace {

GenericError busFailure(GError* error, const char* fallback) {
  GenericError failure("GDBus", error != nullptr ? error->code : 0,
                       error != nullptr ? error->message : fallback);
  if (error != nullptr) g_error_free(error);
  return failure;
}

}  // namespace

Result<void> pingOnSessionBus(std::string_view busName, std::chrono::milliseconds timeout) {
  const std::string name(busName);
  if (!g_dbus_is_name(name.c_str())) {
    return GenericError("GDBus", G_IO_ERROR_INVALID_ARGUMENT, "Not a bus name: " + name);
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return busFailure(error, "No session bus");
  GVariant* answer = g_dbus_connection_call_sync(
      bus, name.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(timeout.count()), nullptr, &error);
  g_object_unref(bus);
  if (answer == nullptr) return busFailure(error, "No answer");
  g_variant_unref(answer);
  return success();
}

}  // namespace nimbrel
