#include "XPC/XPCExtensionAPI.h"

#include <utility>

#include "Defaults/UserDefaults.h"
#include "Dispatch/DispatchTime.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Foundation/UUID.h"
#include "Link/LinkOutputBatch.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

CallSite labelled(const char* function, std::uint32_t line = __builtin_LINE()) {
  return CallSite{__FILE__, function, line};
}

}  // namespace

std::shared_ptr<XPCExtensionAPI> XPCExtensionAPI::make(
    PackageLoader loader, JSLimits limits, std::unique_ptr<JSEngine> engine,
    std::optional<JavaScriptAPIFile> evaluatedAPI) {
  if (!engine) {
    engine = std::make_unique<JSEngine>(limits);
    evaluatedAPI.reset();
  }
  return std::make_shared<XPCExtensionAPI>(Passkey{}, std::move(loader), std::move(engine),
                                           std::move(evaluatedAPI));
}

JSLimits XPCExtensionAPI::limitsFromDefaults() {
  JSLimits limits;
  const UserDefaults& defaults = UserDefaults::standard();
  const double seconds = defaults.doubleValue("ExtensionExecutionTimeLimit");
  if (seconds > 0) {
    limits.executionTimeLimit =
        std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
  }
  const std::int64_t megabytes = defaults.integer("ExtensionHeapLimit");
  if (megabytes > 0) limits.heapLimit = static_cast<std::uint64_t>(megabytes) << 20;
  return limits;
}

XPCExtensionAPI::XPCExtensionAPI(Passkey, PackageLoader loader, std::unique_ptr<JSEngine> engine,
                                 std::optional<JavaScriptAPIFile> evaluatedAPI)
    : activity_(ProcessActivity::begin(ProcessActivity::suddenTerminationDisabled |
                                           ProcessActivity::automaticTerminationDisabled,
                                       "Extension started")),
      jsEngine_(std::move(engine)),
      extensionQueue_("extension.js"),
      xpcCallbackQueue_("xpcextensionapi.queue", DispatchQueueAttributes::concurrent),
      loader_(std::move(loader)),
      evaluatedAPI_(std::move(evaluatedAPI)) {
  logger->info("Init", std::nullopt, labelled("init()"));
}

XPCExtensionAPI::~XPCExtensionAPI() {
  // Recorded first: the engine's own record, written on its queue, follows.
  logger->info("Deinit", std::nullopt, labelled("deinit"));
  // A timer must neither fire nor keep anything once the connection is gone.
  for (auto& [id, timer] : timers_) timer.cancel();
  timers_.clear();
  // JavaScript may still run on the queue (until it returns or is stopped);
  // the engine goes after it, there, so no other thread waits for it.
  // Blocks that never ran go there first: they hold the engine's values.
  std::deque<std::function<void()>> waiting;
  {
    std::lock_guard lock(waitingMutex_);
    waiting.swap(waiting_);
  }
  extensionQueue_.async([waiting = std::move(waiting), engine = std::move(jsEngine_)]() mutable {
    waiting.clear();
    engine.reset();
  });
}

void XPCExtensionAPI::runJavaScript(std::function<void()> block) {
  {
    std::lock_guard lock(waitingMutex_);
    waiting_.push_back(std::move(block));
    if (waitingScheduled_) return;
    waitingScheduled_ = true;
  }
  scheduleWaitingJavaScript();
}

void XPCExtensionAPI::scheduleWaitingJavaScript() {
  extensionQueue_.async([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->runWaitingJavaScript();
  });
}

void XPCExtensionAPI::runWaitingJavaScript() {
  // A bounded turn, so timers and other blocks of the queue get their turn
  // while callbacks keep arriving.
  constexpr int kTurn = 64;
  // Opened once a block has others waiting behind it: a lone block's sends
  // go out at once, as early as they can.
  std::optional<LinkOutputBatch> batch;
  for (int ran = 0;; ++ran) {
    std::function<void()> block;
    {
      std::lock_guard lock(waitingMutex_);
      if (waiting_.empty()) {
        waitingScheduled_ = false;
        return;
      }
      if (ran == kTurn) break;
      block = std::move(waiting_.front());
      waiting_.pop_front();
      if (!batch && !waiting_.empty()) batch.emplace();
    }
    if (stopped_) continue;
    block();
    afterJavaScript();
  }
  scheduleWaitingJavaScript();
}

bool XPCExtensionAPI::hasWaitingJavaScript() const {
  std::lock_guard lock(waitingMutex_);
  return !waiting_.empty();
}

void XPCExtensionAPI::waitForJavaScript() const {
  for (;;) {
    extensionQueue_.sync([] {});
    std::lock_guard lock(waitingMutex_);
    if (!waitingScheduled_) return;
  }
}

void XPCExtensionAPI::afterJavaScript() {
  jsEngine_->checkHeap();
  const auto stop = jsEngine_->stop();
  workSinceIdle_ = true;
  if (!stop) noteIdleness();
  if (!stop || stopped_) return;
  stopped_ = true;
  logger->error("Extension stopped: " + stop->message, std::nullopt, labelled("afterJavaScript()"));
  tellHostFailure(stop->message);
  if (endConnection_) endConnection_();
}

void XPCExtensionAPI::scheduleTimer(std::int64_t id, std::chrono::milliseconds delay, bool repeat,
                                    JSCallback fire) {
  DispatchWorkItem timer([weak = weak_from_this(), id, delay, repeat, fire] {
    const auto self = weak.lock();
    if (!self || self->stopped_) return;
    if (!repeat) self->timers_.erase(id);
    fire(JSCallbackEvent{"fire", std::nullopt});
    // Again unless the callback cleared it.
    if (repeat && self->timers_.count(id) != 0) self->scheduleTimer(id, delay, repeat, fire);
    self->afterJavaScript();
  });
  timers_.insert_or_assign(id, timer);
  extensionQueue_.asyncAfter(DispatchTime::now() + delay, timer);
}

void XPCExtensionAPI::noteIdleness() {
  // A callback or reply waiting to run is work still to do; its own run
  // checks again.
  const auto idle = [this] {
    return mainFinished_ && outstandingCalls_ == 0 && timers_.empty() && !hasWaitingJavaScript();
  };
  if (!idle() || idleCheckPending_) return;
  // Coalesced: a stream of events makes one message per short while, not
  // one per event.
  idleCheckPending_ = true;
  extensionQueue_.asyncAfter(
      DispatchTime::now() + std::chrono::milliseconds(10), [weak = weak_from_this(), idle] {
        const auto self = weak.lock();
        if (!self) return;
        self->idleCheckPending_ = false;
        if (self->stopped_ || !self->workSinceIdle_ || !idle()) return;
        self->workSinceIdle_ = false;
        self->tellHost(
            "idle", Dictionary{{"callbacks", static_cast<std::int64_t>(self->callbacksHandled_)}});
      });
}

void XPCExtensionAPI::cancelTimer(std::int64_t id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  found->second.cancel();
  timers_.erase(found);
}

void XPCExtensionAPI::tellHostFailure(const std::string& message) {
  tellHost("failed", Dictionary{{"message", message}});
}

void XPCExtensionAPI::tellHost(const std::string& method, Dictionary arguments) {
  if (!xpcNimbrelAPI_) return;
  xpcNimbrelAPI_->dispatchMessage("extension", method, std::move(arguments),
                                  UUID::random().uuidString(), Dictionary{},
                                  [](std::optional<Value>, std::optional<Value>) {});
}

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
  if (!entry) {
    // Nothing is left to run for an id nobody holds: handled already.
    callbacksHandled_.fetch_add(1);
    return;
  }
  // The object's queue runs blocks in submission order, and the connection
  // hands over its messages one at a time, so entries run in arrival order.
  // Counted when it runs, so an "idle" that counts it comes after whatever
  // the extension did with it. (Waiting blocks run only from this object's
  // own turn of the queue, so `this` is alive then.)
  runJavaScript([this, deliver = std::move(*entry), type = std::move(type), data = std::move(data),
                 error = std::move(error)]() mutable {
    callbacksHandled_.fetch_add(1);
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
