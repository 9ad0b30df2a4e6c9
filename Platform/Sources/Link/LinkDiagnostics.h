#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel {

// One diagnostic record of the link: a short fixed message ("Peer refused",
// "Invalid message", ...) and key/value details (the error text, the peer's
// uid, the service name). Outside text is only ever carried in `metadata`.
struct LinkDiagnostic {
  enum class Level { debug, info, warning, error };

  Level level = Level::error;
  std::string message;
  std::vector<std::pair<std::string, std::string>> metadata;

  // "[error] link: <message> { key: value, ... }", the default sink's line.
  std::string line() const;
};

// Where the link's records go. The default writes `line()` to stderr. An app
// replaces it once at start-up (before any listener or connection exists) to
// route the records into its own logger; tests replace it to capture records.
// Called from the link's IO and queue threads, possibly from several at once,
// so the handler must be thread-safe and must not block for long.
using LinkDiagnosticsHandler = std::function<void(const LinkDiagnostic&)>;

// Installs `handler` (an empty function restores the default) and returns the
// previous one. Thread-safe.
LinkDiagnosticsHandler setLinkDiagnosticsHandler(LinkDiagnosticsHandler handler);

// Hands `record` to the installed handler. Thread-safe.
void reportLinkDiagnostic(const LinkDiagnostic& record);

}  // namespace nimbrel
