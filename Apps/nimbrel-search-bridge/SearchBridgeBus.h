#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Search/SearchBroker.h"
#include "Search/SearchSettings.h"

namespace nimbrel::bridge {

// The search bridge on the session bus: owns the bridge's well-known name,
// serves the provider that merges every searchable extension at
// `kSearchBridgeObjectPath` and one runner per extension below
// `kSearchBridgeRunnerPathPrefix`, each with the interfaces
// org.gnome.Shell.SearchProvider2 and org.kde.krunner1, answering from the
// broker. Every call is answered, within the broker's budget; a malformed or
// unknown request gets an empty answer, never a D-Bus error.
//
// `run` drives GLib's default main context on the calling thread (the
// initial one); the process's main queue, which the extension host's client
// needs, runs on a thread of its own meanwhile. `run` blocks until the bridge has had no call for
// the idle period, or lost or could not get its name; it then returns, with every call answered.
class SearchBridgeBus {
 public:
  // Opens an extension for LaunchSearch (see `MethodCall::launch`).
  using Launcher = std::function<void(const std::optional<std::string>& scope, std::string text)>;

  SearchBridgeBus(std::shared_ptr<SearchBroker> broker, SearchSettings settings, Launcher launcher);
  ~SearchBridgeBus();
  SearchBridgeBus(const SearchBridgeBus&) = delete;
  SearchBridgeBus& operator=(const SearchBridgeBus&) = delete;

  // 0 after an idle exit, 1 when the bus or the name could not be had.
  int run();

  // For the method handlers (GLib's thread): answers one call.
  void handle(GDBusMethodInvocation* invocation, const std::string& objectPath,
              const std::string& interface, const std::string& method, GVariant* parameters);

 private:
  static void busAcquired(GDBusConnection* connection, const gchar* name, gpointer self);
  static void nameLost(GDBusConnection* connection, const gchar* name, gpointer self);
  static gboolean checkIdle(gpointer self);
  void registerObjects(GDBusConnection* connection);

  const std::shared_ptr<SearchBroker> broker_;
  const SearchSettings settings_;
  const Launcher launcher_;
  GMainLoop* loop_ = nullptr;
  GDBusNodeInfo* introspection_ = nullptr;
  std::atomic<int> inFlight_{0};
  std::atomic<std::int64_t> lastCall_{0};  // steady-clock milliseconds
  int status_ = 0;
};

}  // namespace nimbrel::bridge
