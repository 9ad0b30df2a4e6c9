/*
 * Sends one notification as a blocking Notify call over a D-Bus connection opened for that call
 * alone. Code 1 means no bus address, 2 no connection and 3 a failed call; for the last two GLib's
 * message is appended and its error freed. Smart pointers release the connection and the reply
 * however the function returns.
 */
#include "Workspace/DesktopNotification.h"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>

namespace nimbrel {
namespace {

constexpr const char* kDomain = "DesktopNotification";
constexpr int kTimeoutMilliseconds = 2000;

struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct VariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

GenericError failure(int code, const std::string& what, GError* raw) {
  std::unique_ptr<GError, ErrorDeleter> error(raw);
  return GenericError(kDomain, code,
                      what + (error && error->message ? std::string(": ") + error->message : ""));
}

}  // namespace

Result<std::uint32_t> postDesktopNotification(const DesktopNotification& notification) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    return GenericError(kDomain, 1, "No session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
  }
  GError* error = nullptr;
  // The message-bus flag makes GDBus send Hello during setup; without it the bus would not accept
  // further calls.
  std::unique_ptr<GDBusConnection, ObjectDeleter> bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) return failure(2, "Cannot reach the session bus", error);

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency",
                        g_variant_new_byte(static_cast<guchar>(notification.urgency)));
  // Here 0 replaces no earlier notification, the null builder gives an empty action list, and -1
  // leaves the expiry to the server. The call below takes over this floating value, so it must not
  // be unreferenced here.
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", notification.applicationName.c_str(), 0u, "",
                    notification.summary.c_str(), notification.body.c_str(), nullptr, &hints, -1);
  // GDBus checks the reply against "(u)", so the unpacking below can rely on its type.
  std::unique_ptr<GVariant, VariantDeleter> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMilliseconds, nullptr, &error));
  if (!reply) return failure(3, "No notification server took it", error);
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  return id;
}

}  // namespace nimbrel
