#include "XPC/XPCExtensionAPI.h"

#include <utility>

#include "ExtensionsLogging/ExtensionsCategory.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

CallSite labelled(const char* function, std::uint32_t line = __builtin_LINE()) {
  return CallSite{__FILE__, function, line};
}

}  // namespace

std::shared_ptr<XPCExtensionAPI> XPCExtensionAPI::make(PackageLoader loader) {
  return std::make_shared<XPCExtensionAPI>(Passkey{}, std::move(loader));
}

XPCExtensionAPI::XPCExtensionAPI(Passkey, PackageLoader loader)
    : activity_(ProcessActivity::begin(ProcessActivity::suddenTerminationDisabled |
                                           ProcessActivity::automaticTerminationDisabled,
                                       "Extension started")),
      xpcCallbackQueue_("xpcextensionapi.queue", DispatchQueueAttributes::concurrent),
      loader_(std::move(loader)) {
  logger->info("Init", std::nullopt, labelled("init()"));
}

XPCExtensionAPI::~XPCExtensionAPI() { logger->info("Deinit", std::nullopt, labelled("deinit")); }

void XPCExtensionAPI::setXPCNimbrelAPI(std::shared_ptr<XPCNimbrelAPIProtocol> api) {
  xpcNimbrelAPI_ = std::move(api);
  if (xpcNimbrelAPI_) xpcNimbrelAPI_->ping();
}

void XPCExtensionAPI::callback(std::string id, std::optional<std::string> type,
                               std::optional<Value> data, std::optional<std::string> mode,
                               std::optional<Value> error) {
  const bool finished = !mode || *mode == "once";
  std::optional<XPCCallback> entry;
  if (finished) {
    entry = xpcCallbackQueue_.syncBarrier([&]() -> std::optional<XPCCallback> {
      auto node = xpcCallbacks_.extract(id);
      if (node.empty()) return std::nullopt;
      return std::move(node.mapped());
    });
  } else {
    entry = xpcCallbackQueue_.sync([&]() -> std::optional<XPCCallback> {
      const auto found = xpcCallbacks_.find(id);
      if (found == xpcCallbacks_.end()) return std::nullopt;
      return found->second;
    });
  }
  if (!entry) return;
  // The main queue runs blocks in submission order, and the connection hands
  // over its messages one at a time, so entries run in arrival order.
  DispatchQueue::main().async([deliver = std::move(*entry), type = std::move(type),
                               data = std::move(data), error = std::move(error)]() mutable {
    deliver(std::move(type), std::move(data), std::move(error));
  });
}

void XPCExtensionAPI::ping(PingReply reply) { reply("pong"); }

void XPCExtensionAPI::close() {
  activity_.end();
  logger->info("Close", std::nullopt, labelled("close()"));
}

void XPCExtensionAPI::registerCallback(XPCCallback entry, std::string id) {
  xpcCallbackQueue_.syncBarrier(
      [&] { xpcCallbacks_.insert_or_assign(std::move(id), std::move(entry)); });
}

std::size_t XPCExtensionAPI::callbackCount() const {
  return xpcCallbackQueue_.sync([&] { return xpcCallbacks_.size(); });
}

}  // namespace nimbrel
