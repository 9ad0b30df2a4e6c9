#include "Link/LinkDiagnostics.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace nimbrel {
namespace {

const char* levelLabel(LinkDiagnostic::Level level) {
  switch (level) {
    case LinkDiagnostic::Level::debug:
      return "debug";
    case LinkDiagnostic::Level::info:
      return "info";
    case LinkDiagnostic::Level::warning:
      return "warning";
    case LinkDiagnostic::Level::error:
      return "error";
  }
  return "error";
}

void writeToStandardError(const LinkDiagnostic& record) {
  const std::string text = record.line() + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// The handler is shared so that a record being reported while another thread
// replaces the handler still runs the old one to completion.
struct HandlerSlot {
  std::mutex mutex;
  std::shared_ptr<const LinkDiagnosticsHandler> handler;
};

// Never destroyed: connection threads may still report while the process
// runs its exit handlers, after a function-local static would be gone.
HandlerSlot& slot() {
  static HandlerSlot* const instance = new HandlerSlot;
  return *instance;
}

}  // namespace

std::string LinkDiagnostic::line() const {
  std::string text = std::string("[") + levelLabel(level) + "] link: " + message;
  if (!metadata.empty()) {
    text += " { ";
    bool first = true;
    for (const auto& [key, value] : metadata) {
      if (!first) text += ", ";
      first = false;
      text += key + ": " + value;
    }
    text += " }";
  }
  return text;
}

LinkDiagnosticsHandler setLinkDiagnosticsHandler(LinkDiagnosticsHandler handler) {
  auto next = handler ? std::make_shared<const LinkDiagnosticsHandler>(std::move(handler))
                      : std::shared_ptr<const LinkDiagnosticsHandler>();
  std::lock_guard lock(slot().mutex);
  auto previous = std::exchange(slot().handler, std::move(next));
  return previous ? *previous : LinkDiagnosticsHandler();
}

void reportLinkDiagnostic(const LinkDiagnostic& record) {
  std::shared_ptr<const LinkDiagnosticsHandler> handler;
  {
    std::lock_guard lock(slot().mutex);
    handler = slot().handler;
  }
  if (handler) {
    (*handler)(record);
  } else {
    writeToStandardError(record);
  }
}

}  // namespace nimbrel
