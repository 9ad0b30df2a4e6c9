#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Search/SearchBroker.h"

namespace nimbrel::bridge {

// The D-Bus methods of the bridge, each answering through `reply` exactly
// once (from whichever thread the answer is ready on) with a tuple of the
// method's out arguments; `scope` is the extension of a runner object, or
// absent for the merged provider. `parameters` is checked against the
// method's in signature before a handler sees it.
using Reply = std::function<void(GVariant* floatingTuple)>;

struct MethodCall {
  std::shared_ptr<SearchBroker> broker;
  std::optional<std::string> scope;
  GVariant* parameters = nullptr;  // borrowed for the handler's call only
  Reply reply;
  // Opens `extension` (the scope's, else the first with results for the
  // text, else the first) with `text` typed in, for a person to go on.
  std::function<void(const std::optional<std::string>& scope, std::string text)> launch;
};

// org.gnome.Shell.SearchProvider2; false for a method it does not have.
bool handleSearchProviderCall(const std::string& method, MethodCall call);
// org.kde.krunner1; false for a method it does not have.
bool handleRunnerCall(const std::string& method, MethodCall call);

// The empty answer of each method: what an unknown or malformed request
// gets, so the desktop never drops the provider for an error.
GVariant* emptyAnswer(const std::string& interface, const std::string& method);

// Both interfaces, for introspection.
extern const char* const kSearchBridgeInterfaces;

}  // namespace nimbrel::bridge
