/*
 * Builds the object behind one connection and moves messages between the host app and the
 * extension's JavaScript. Events and greetings go out through the stored proxy, and nothing is
 * sent while there is none. An incoming callback finds its entry in a table guarded by a
 * concurrent queue, then runs on the runtime's queue. The runtime is attached only after
 * construction, and callback delivery and connection end use it unchecked, so objects must come
 * from the factory function.
 */
#include "XPC/XPCExtensionAPI.h"

#include <utility>

#include "Defaults/UserDefaults.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "XPC/XPCCallBridge.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

}  // namespace

std::shared_ptr<XPCExtensionAPI> XPCExtensionAPI::make(
    PackageLoader loader, JSLimits limits, std::unique_ptr<JSEngine> engine,
    std::optional<JavaScriptAPIFile> evaluatedAPI) {
  // A new engine has evaluated nothing, so an API file passed without its engine is dropped. Kept,
  // it would make `loadPackage` skip the evaluation and start the entry point without the API.
  if (!engine) {
    engine = std::make_unique<JSEngine>(limits);
    evaluatedAPI.reset();
  }
  auto api =
      std::make_shared<XPCExtensionAPI>(Passkey{}, std::move(loader), std::move(evaluatedAPI));
  // The runtime tells the host app through the object's proxy.
  api->runtime_ = ExtensionRuntime::make(
      std::move(engine), [weak = std::weak_ptr<XPCExtensionAPI>(api)](ExtensionEvent event) {
        // The object owns the runtime, so the runtime's function holds it weakly to avoid a cycle.
        // The locked reference may be the last one, hence the hand-off instead of a plain release.
        if (auto self = weak.lock()) {
          self->tellHost(event);
          releaseOutsideJavaScript(std::move(self));
        }
      });
  // Needs the finished shared pointer, so it cannot move into the constructor.
  api->runtime_->setOwner(api);
  return api;
}

JSLimits XPCExtensionAPI::limitsFromDefaults() {
  JSLimits limits;
  const UserDefaults& defaults = UserDefaults::standard();
  // Fractions of a second count: 2.5 becomes 2500 milliseconds.
  const double seconds = defaults.doubleValue("ExtensionExecutionTimeLimit");
  if (seconds > 0) {
    limits.executionTimeLimit =
        std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
  }
  const std::int64_t megabytes = defaults.integer("ExtensionHeapLimit");
  // The sign is tested before the cast, since a negative number would turn into a huge unsigned
  // limit. The shift turns megabytes into bytes: 512 gives 536870912.
  if (megabytes > 0) limits.heapLimit = static_cast<std::uint64_t>(megabytes) << 20;
  return limits;
}

XPCExtensionAPI::XPCExtensionAPI(Passkey, PackageLoader loader,
                                 std::optional<JavaScriptAPIFile> evaluatedAPI)
    : activity_(ProcessActivity::begin(ProcessActivity::suddenTerminationDisabled |
                                           ProcessActivity::automaticTerminationDisabled,
                                       "Extension started")),
      xpcCallbackQueue_("xpcextensionapi.queue", DispatchQueueAttributes::concurrent),
      loader_(std::move(loader)),
      evaluatedAPI_(std::move(evaluatedAPI)) {
  logger->info("Init", std::nullopt, labelled("init()"));
}

XPCExtensionAPI::~XPCExtensionAPI() {
  // Recorded first: the engine's own record, written on its queue once the
  // runtime has let go of it, follows.
  logger->info("Deinit", std::nullopt, labelled("deinit"));
}

void XPCExtensionAPI::tellHost(const ExtensionEvent& event) const {
  if (!xpcNimbrelAPI_) return;
  xpcNimbrelAPI_->dispatchMessage(event.call(), [](Result<Value>) {});
}

void XPCExtensionAPI::greetHost(const ServiceGreeting& greeting) const {
  if (!xpcNimbrelAPI_) return;
  // The answer may come after `greeting` is gone, so the handler keeps its own copy of the
  // version. It does not capture the object either.
  xpcNimbrelAPI_->dispatchMessage(greeting.call(), [ours = greeting.version](Result<Value> answer) {
    if (!answer) return;
    const auto theirs = ServiceGreeting::answeredVersion(*answer);
    if (!theirs) return;
    if (*theirs == ours) {
      logger->info("Host app version " + *theirs, std::nullopt, labelled("greetHost(_:)"));
    } else {
      logger->warning("Host app version differs",
                      Logger::Metadata{{"host", Logger::MetadataValue::publicValue(*theirs)},
                                       {"service", Logger::MetadataValue::publicValue(ours)}},
                      labelled("greetHost(_:)"));
    }
  });
}

void XPCExtensionAPI::setXPCNimbrelAPI(std::shared_ptr<XPCNimbrelAPIProtocol> api) {
  xpcNimbrelAPI_ = std::move(api);
  if (xpcNimbrelAPI_) xpcNimbrelAPI_->ping();
}

void XPCExtensionAPI::callback(std::string id, std::optional<std::string> type,
                               std::optional<Value> data, std::optional<std::string> mode,
                               std::optional<Value> error) {
  // The comparison is exact: an absent mode and "once" finish the entry, while "Once" or an empty
  // string keeps it.
  const bool finished = !mode || *mode == "once";
  std::optional<XPCCallback> entry;
  if (finished) {
    // Lookup and removal share one barrier block, so two finishing messages for the same id cannot
    // both get the entry.
    entry = xpcCallbackQueue_.syncBarrier([&]() -> std::optional<XPCCallback> {
      auto node = xpcCallbacks_.extract(id);
      if (node.empty()) return std::nullopt;
      return std::move(node.mapped());
    });
  } else {
    // The entry is copied out because it stays in the table for later events, and a removal after
    // this block cannot affect the copy being delivered.
    entry = xpcCallbackQueue_.sync([&]() -> std::optional<XPCCallback> {
      const auto found = xpcCallbacks_.find(id);
      if (found == xpcCallbacks_.end()) return std::nullopt;
      return found->second;
    });
  }
  if (!entry) {
    // Nothing is left to run for an id nobody holds: handled already.
    runtime_->noteCallbackDropped();
    return;
  }
  // The runtime's queue runs blocks in submission order, and the connection
  // hands over its messages one at a time, so entries run in arrival order.
  runtime_->deliverCallback([deliver = std::move(*entry), type = std::move(type),
                             data = std::move(data), error = std::move(error)]() mutable {
    deliver(std::move(type), std::move(data), std::move(error));
  });
}

void XPCExtensionAPI::ping(PingReply reply) { reply("pong"); }

void XPCExtensionAPI::close() {
  activity_.end();
  logger->info("Close", std::nullopt, labelled("close()"));
}

void XPCExtensionAPI::connectionEnded() {
  runtime_->stopJavaScript(JSStopReason::connectionClosed, "stopped: its connection closed");
}

void XPCExtensionAPI::registerCallback(XPCCallback entry, std::string id) {
  // Waiting for the barrier makes the reference captures valid. It also means the entry is in the
  // table before `handleAPICall` dispatches the call, so an early event from the host app finds
  // it.
  xpcCallbackQueue_.syncBarrier(
      [&] { xpcCallbacks_.insert_or_assign(std::move(id), std::move(entry)); });
}

std::size_t XPCExtensionAPI::callbackCount() const {
  return xpcCallbackQueue_.sync([&] { return xpcCallbacks_.size(); });
}

}  // namespace nimbrel
