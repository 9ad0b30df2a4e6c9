/*
 * Puts the search provider and the runners on the session bus and carries each method call to its
 * handler and the answer back. `run` asks for the bus name and drives GLib's loop; once the bus is
 * there, the objects are registered, and their method table leads into `handle`. That picks a
 * handler by interface and gives it a reply closure that may be called later and on another
 * thread. The count of open calls and the time of the last one are shared between those threads,
 * hence atomic, and a timer reads them to decide when to quit.
 */
#include "SearchBridgeBus.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Packaging/SearchBridgeNames.h"
#include "SearchMethods.h"

namespace nimbrel::bridge {
namespace {

constinit ExtensionsFileLogger logger;

// `handle` compares the interface of a call with these two names, so they must stay equal to the
// names in `kSearchBridgeInterfaces`.
constexpr const char* kProviderInterface = "org.gnome.Shell.SearchProvider2";
constexpr const char* kRunnerInterface = "org.kde.krunner1";

// The steady clock does not jump when the system time is set, so such a change can neither trigger
// nor delay the idle exit.
std::int64_t nowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// GDBus calls back through a plain C function; `self` is the user data given at registration, or
// set by the subtree's dispatch function.
void methodCall(GDBusConnection*, const gchar*, const gchar* objectPath, const gchar* interface,
                const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                gpointer self) {
  static_cast<SearchBridgeBus*>(self)->handle(invocation, objectPath, interface, method,
                                              parameters);
}

// Only method calls are served: the two null entries are the property getter and setter, and the
// interfaces declare no properties.
const GDBusInterfaceVTable kVTable = {methodCall, nullptr, nullptr, {nullptr}};

// The runner subtree: one node per searchable extension.
std::string runnerSubtreePath() {
  // A D-Bus object path other than the root may not end in a slash, so the prefix cannot be
  // registered as it is.
  std::string path(kSearchBridgeRunnerPathPrefix);
  path.pop_back();  // the prefix ends in "/"
  return path;
}

}  // namespace

// The interface description is parsed once and serves both the merged object and the subtree. The
// loop uses the default context, the same one that `g_timeout_add` and the final drain in `run`
// use.
SearchBridgeBus::SearchBridgeBus(std::shared_ptr<SearchBroker> broker, SearchSettings settings,
                                 Launcher launcher)
    : broker_(std::move(broker)), settings_(settings), launcher_(std::move(launcher)) {
  introspection_ = g_dbus_node_info_new_for_xml(kSearchBridgeInterfaces, nullptr);
  loop_ = g_main_loop_new(nullptr, FALSE);
}

SearchBridgeBus::~SearchBridgeBus() {
  g_main_loop_unref(loop_);
  g_dbus_node_info_unref(introspection_);
}

int SearchBridgeBus::run() {
  // Starts the idle period now. Left at 0, the first check would measure from the clock's epoch
  // and could quit at once.
  lastCall_ = nowMilliseconds();
  // Without queueing, a name that is already taken leads to `nameLost` instead of a wait for its
  // owner to leave.
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, std::string(kSearchBridgeBusName).c_str(),
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, busAcquired, nullptr,
                                     nameLost, this, nullptr);
  // Checks four times per idle period, but at least 20 ms and at most one second apart: a period
  // of 200 ms gives 50, 40 ms gives 20 and 60000 ms gives 1000.
  const auto interval = std::clamp<std::int64_t>(settings_.idleExit.count() / 4, 20, 1000);
  g_timeout_add(static_cast<guint>(interval), checkIdle, this);
  g_main_loop_run(loop_);
  // The name goes first, so that callers using it stop reaching this process while the open calls
  // are finished.
  g_bus_unown_name(owner);
  // Answers that come after the name is gone still reach their callers.
  while (inFlight_.load() > 0) g_main_context_iteration(nullptr, TRUE);
  return status_;
}

// GLib calls this before it requests the name, so the objects are already exported when a caller
// sees the name appear.
void SearchBridgeBus::busAcquired(GDBusConnection* connection, const gchar*, gpointer self) {
  static_cast<SearchBridgeBus*>(self)->registerObjects(connection);
}

// Runs when the bus cannot be reached (the connection is then null), when the name is refused, and
// when it is lost later. Each of these makes `run` return 1.
void SearchBridgeBus::nameLost(GDBusConnection* connection, const gchar* name, gpointer self) {
  auto* bus = static_cast<SearchBridgeBus*>(self);
  logger->warning(connection == nullptr ? "Search bridge cannot reach the session bus"
                                        : "Search bridge name taken or lost",
                  Logger::Metadata{{"name", Logger::MetadataValue::publicValue(name)}});
  bus->status_ = 1;
  g_main_loop_quit(bus->loop_);
}

// Both conditions are needed: a slow call keeps the bridge alive however long ago it arrived, and
// a finished one still grants a full idle period from its answer.
gboolean SearchBridgeBus::checkIdle(gpointer self) {
  auto* bus = static_cast<SearchBridgeBus*>(self);
  if (bus->inFlight_.load() == 0 &&
      nowMilliseconds() - bus->lastCall_.load() >= bus->settings_.idleExit.count()) {
    logger->info("Search bridge idle, exiting");
    g_main_loop_quit(bus->loop_);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// A failed registration is logged and the remaining ones are still tried.
void SearchBridgeBus::registerObjects(GDBusConnection* connection) {
  const std::string root(kSearchBridgeObjectPath);
  // The list of interfaces ends with a null pointer. Registration returns an id, with 0 meaning
  // failure.
  for (GDBusInterfaceInfo** info = introspection_->interfaces; *info != nullptr; ++info) {
    GError* error = nullptr;
    if (g_dbus_connection_register_object(connection, root.c_str(), *info, &kVTable, this, nullptr,
                                          &error) == 0) {
      logger->error("Search bridge cannot export its provider",
                    Logger::Metadata{{"error", Logger::MetadataValue::publicValue(
                                                   error != nullptr ? error->message : "")}});
      if (error != nullptr) g_error_free(error);
    }
  }

  // The callbacks capture nothing, which lets them convert to C function pointers; they reach the
  // bridge through `self`.
  static const GDBusSubtreeVTable subtree = {
      // enumerate: the runner of every searchable extension.
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) -> gchar** {
        auto* bus = static_cast<SearchBridgeBus*>(self);
        const auto extensions = bus->broker_->extensions(std::nullopt);
        // One zeroed slot more than there are extensions leaves the null that ends the list. GLib
        // frees the array and its strings.
        gchar** nodes = g_new0(gchar*, extensions.size() + 1);
        const std::size_t prefix = kSearchBridgeRunnerPathPrefix.size();
        for (std::size_t index = 0; index < extensions.size(); ++index) {
          // Node names are relative to the subtree, so the shared prefix is cut off.
          nodes[index] = g_strdup(runnerObjectPath(extensions[index].name).substr(prefix).c_str());
        }
        return nodes;
      },
      // introspect: both interfaces on every node, none on the subtree itself.
      [](GDBusConnection*, const gchar*, const gchar*, const gchar* node,
         gpointer self) -> GDBusInterfaceInfo** {
        auto* bus = static_cast<SearchBridgeBus*>(self);
        // Room for two interfaces and the closing null. GLib releases each entry when done, so
        // each needs a reference of its own.
        GDBusInterfaceInfo** interfaces = g_new0(GDBusInterfaceInfo*, 3);
        if (node == nullptr) return interfaces;
        for (int index = 0; index < 2 && bus->introspection_->interfaces[index] != nullptr;
             ++index) {
          interfaces[index] = g_dbus_interface_info_ref(bus->introspection_->interfaces[index]);
        }
        return interfaces;
      },
      // dispatch: the one method table, told the object path.
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
         gpointer* outUserData, gpointer self) -> const GDBusInterfaceVTable* {
        *outUserData = self;
        return &kVTable;
      },
      {nullptr}};
  GError* error = nullptr;
  // The flag also sends calls for nodes missing from the enumeration to `handle`, which can then
  // answer them itself; otherwise GLib would reply with an error.
  if (g_dbus_connection_register_subtree(connection, runnerSubtreePath().c_str(), &subtree,
                                         G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this,
                                         nullptr, &error) == 0) {
    logger->error("Search bridge cannot export the runners",
                  Logger::Metadata{{"error", Logger::MetadataValue::publicValue(
                                                 error != nullptr ? error->message : "")}});
    if (error != nullptr) g_error_free(error);
  }
}

void SearchBridgeBus::handle(GDBusMethodInvocation* invocation, const std::string& objectPath,
                             const std::string& interface, const std::string& method,
                             GVariant* parameters) {
  // Counted before any handler runs, as a reply may come before the handler returns and must find
  // its call counted.
  lastCall_ = nowMilliseconds();
  ++inFlight_;
  // Exactly one answer per call, from whichever thread it is ready on
  // (GDBus sends it from the connection's worker).
  auto pending = std::make_shared<std::atomic<GDBusMethodInvocation*>>(
      G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
  // The exchange lets the first reply take the invocation; a later one finds null and only frees
  // its tuple, whose floating reference has to be sunk first. Returning the value consumes the
  // reference GDBus passed in, and the unref after it drops the extra one taken above.
  Reply reply = [this, pending](GVariant* tuple) {
    GDBusMethodInvocation* call = pending->exchange(nullptr);
    if (call == nullptr) {
      g_variant_unref(g_variant_ref_sink(tuple));
      return;
    }
    g_dbus_method_invocation_return_value(call, tuple);
    g_object_unref(call);
    // Set before the count drops; the other way round, the timer could see no open call together
    // with an old time and quit too early.
    lastCall_ = nowMilliseconds();
    --inFlight_;
    // Wakes `run` if it is blocked in its final drain, so that it sees the new count.
    g_main_context_wakeup(nullptr);
  };

  // Stays empty for the merged object, which means all searchable extensions; a runner path
  // narrows it to one.
  std::optional<std::string> scope;
  if (objectPath != kSearchBridgeObjectPath) {
    std::string name = extensionNameFromRunnerPath(objectPath);
    if (name.empty()) return reply(emptyAnswer(interface, method));
    scope = std::move(name);
  }
  // The reply is copied here, not moved, because it is still needed below when no handler takes
  // the call.
  MethodCall call{broker_, scope, parameters, reply, launcher_};
  const bool handled = interface == kProviderInterface ? handleSearchProviderCall(method, call)
                       : interface == kRunnerInterface ? handleRunnerCall(method, call)
                                                       : false;
  if (!handled) reply(emptyAnswer(interface, method));
}

}  // namespace nimbrel::bridge
