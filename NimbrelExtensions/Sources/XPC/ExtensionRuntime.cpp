#include "XPC/ExtensionRuntime.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "Dispatch/DispatchTime.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "ExtensionsLogging/RecordText.h"
#include "Link/LinkOutputBatch.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

}  // namespace

std::shared_ptr<ExtensionRuntime> ExtensionRuntime::make(std::unique_ptr<JSEngine> engine,
                                                         HostEvents tellHost) {
  auto runtime =
      std::make_shared<ExtensionRuntime>(Passkey{}, std::move(engine), std::move(tellHost));
  // The engine is not running JavaScript yet: nothing else can enter it.
  runtime->state_.unconfined().engine->setServiceControl(runtime->weak_from_this());
  return runtime;
}

ExtensionRuntime::ExtensionRuntime(Passkey, std::unique_ptr<JSEngine> engine, HostEvents tellHost)
    : tellHost_(std::move(tellHost)),
      stoppableEngine_(engine.get()),
      queue_("extension.js"),
      state_(queue_, "The extension runtime's state") {
  state_.unconfined().engine = std::move(engine);
}

ExtensionRuntime::~ExtensionRuntime() {
  // No block of the queue holds the runtime any more: its state is ours.
  QueueState& state = state_.unconfined();
  // A timer must neither fire nor keep anything once the connection is gone.
  for (auto& [id, timer] : state.timers) timer.cancel();
  state.timers.clear();
  // JavaScript may still run on the queue (until it returns or is stopped);
  // the engine goes after it, there, so no other thread waits for it.
  // Blocks that never ran go there first: they hold the engine's values.
  std::deque<Waiting> waiting;
  {
    MutexLock lock(waitingMutex_);
    waiting.swap(waiting_);
  }
  queue_.async([waiting = std::move(waiting), engine = std::move(state.engine)]() mutable {
    waiting.clear();
    engine.reset();
  });
}

JSEngine& ExtensionRuntime::engine() { return *state_->engine; }

void ExtensionRuntime::run(std::function<void()> block) { enqueue({std::move(block), false}); }

void ExtensionRuntime::enqueue(Waiting waiting) {
  {
    MutexLock lock(waitingMutex_);
    waiting_.push_back(std::move(waiting));
    if (waitingScheduled_) return;
    waitingScheduled_ = true;
  }
  scheduleWaiting();
}

void ExtensionRuntime::scheduleWaiting() {
  queue_.async([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->runWaiting();
  });
}

bool ExtensionRuntime::takeWaiting(Waiting& taken, bool onlyJoining) {
  MutexLock lock(waitingMutex_);
  if (waiting_.empty()) {
    if (!onlyJoining) waitingScheduled_ = false;
    return false;
  }
  if (onlyJoining && !waiting_.front().joinsEntry) return false;
  taken = std::move(waiting_.front());
  waiting_.pop_front();
  return true;
}

void ExtensionRuntime::runWaiting() {
  // A bounded turn, so timers and other blocks of the queue get their turn
  // while callbacks keep arriving.
  constexpr int kTurn = 64;
  const std::shared_ptr<void> owner = owner_.lock();
  // Opened once a block has others waiting behind it: a lone block's sends
  // go out at once, as early as they can.
  std::optional<LinkOutputBatch> batch;
  int ran = 0;
  const auto openBatchIfOthersWait = [&] {
    if (!batch && hasWaitingJavaScript()) batch.emplace();
  };
  for (;;) {
    if (ran == kTurn) {
      bool more = true;
      {
        MutexLock lock(waitingMutex_);
        if (waiting_.empty()) waitingScheduled_ = more = false;
      }
      if (more) scheduleWaiting();
      return;
    }
    Waiting next;
    if (!takeWaiting(next, false)) return;
    ++ran;
    openBatchIfOthersWait();
    if (state_->stopped) continue;
    if (!next.joinsEntry) {
      next.block();
      afterJavaScript();
      continue;
    }
    // This block and the joining ones right behind it, in one entry.
    state_->engine->runInOneEntry([&](const std::function<void()>& settle) {
      const auto start = std::chrono::steady_clock::now();
      for (;;) {
        next.block();
        settle();
        afterJavaScript();
        if (state_->stopped || ran == kTurn ||
            std::chrono::steady_clock::now() - start >= kJoinedEntryTime ||
            !takeWaiting(next, true)) {
          return;
        }
        ++ran;
        openBatchIfOthersWait();
      }
    });
  }
}

bool ExtensionRuntime::hasWaitingJavaScript() const {
  MutexLock lock(waitingMutex_);
  return !waiting_.empty();
}

void ExtensionRuntime::waitForJavaScript() const {
  for (;;) {
    queue_.sync([] {});
    MutexLock lock(waitingMutex_);
    if (!waitingScheduled_) return;
  }
}

void ExtensionRuntime::afterJavaScript() {
  QueueState& state = state_.get();
  state.engine->checkHeap();
  const auto stop = state.engine->stop();
  state.workSinceIdle = true;
  if (!stop) noteIdleness();
  if (!stop || state.stopped) return;
  state.stopped = true;
  // Nobody is left to tell when the connection went first.
  if (stop->reason == JSStopReason::connectionClosed) {
    logger->info("Extension stopped: " + stop->message, std::nullopt,
                 labelled("afterJavaScript()"));
    return;
  }
  logger->error("Extension stopped: " + stop->message, std::nullopt, labelled("afterJavaScript()"));
  tellHost_(ExtensionEvent::failure(stop->message));
  if (endConnection_) endConnection_();
}

void ExtensionRuntime::stopJavaScript(JSStopReason reason, std::string message) {
  stoppableEngine_->requestStop(reason, std::move(message));
  // Its queue notices the stop: it logs it, tells the host and ends the
  // connection, and drops whatever still waits to run.
  run([] {});
}

void ExtensionRuntime::callStarted() { ++state_->outstandingCalls; }

void ExtensionRuntime::answerArrived(std::function<void()> deliver) {
  // Waiting blocks run only from this runtime's own turn of the queue, so
  // `this` is alive when they do.
  enqueue({[this, deliver = std::move(deliver)] {
             --state_->outstandingCalls;
             deliver();
           },
           true});
}

void ExtensionRuntime::deliverCallback(std::function<void()> deliver) {
  // Counted when it runs, so an "idle" that counts it comes after whatever
  // the extension did with it.
  enqueue({[this, deliver = std::move(deliver)] {
             callbacksHandled_.fetch_add(1);
             deliver();
           },
           true});
}

void ExtensionRuntime::mainFinished() { state_->mainFinished = true; }

bool ExtensionRuntime::isIdle() {
  // A callback or reply waiting to run is work still to do; its own run
  // checks again.
  const QueueState& state = state_.get();
  return state.mainFinished && state.outstandingCalls == 0 && state.timers.empty() &&
         !hasWaitingJavaScript();
}

void ExtensionRuntime::noteIdleness() {
  if (!isIdle() || state_->idleCheckPending) return;
  // Coalesced: a stream of events makes one message per short while, not
  // one per event.
  state_->idleCheckPending = true;
  queue_.asyncAfter(DispatchTime::now() + std::chrono::milliseconds(10), [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    QueueState& state = self->state_.get();
    state.idleCheckPending = false;
    if (state.stopped || !state.workSinceIdle || !self->isIdle()) return;
    state.workSinceIdle = false;
    self->tellHost_(
        ExtensionEvent::idleness(static_cast<std::int64_t>(self->callbacksHandled_.load())));
  });
}

void ExtensionRuntime::setTimer(std::int64_t id, double delayMilliseconds, bool repeat,
                                JSCallback fire) {
  if (!fire) return;
  const double delay = std::clamp(delayMilliseconds, 0.0, 24.0 * 3600.0 * 1000.0);
  // A repeating timer of no delay would never let anything else run.
  const auto milliseconds =
      std::chrono::milliseconds(static_cast<std::int64_t>(repeat ? std::max(delay, 1.0) : delay));
  scheduleTimer(id, milliseconds, repeat, std::move(fire));
}

void ExtensionRuntime::scheduleTimer(std::int64_t id, std::chrono::milliseconds delay, bool repeat,
                                     JSCallback fire) {
  DispatchWorkItem timer([weak = weak_from_this(), id, delay, repeat, fire] {
    const auto self = weak.lock();
    if (!self || self->state_->stopped) return;
    const std::shared_ptr<void> owner = self->owner_.lock();
    if (!repeat) self->state_->timers.erase(id);
    fire(JSCallbackEvent{"fire", std::nullopt});
    // Again unless the callback cleared it.
    if (repeat && self->state_->timers.count(id) != 0) self->scheduleTimer(id, delay, repeat, fire);
    self->afterJavaScript();
  });
  state_->timers.insert_or_assign(id, timer);
  queue_.asyncAfter(DispatchTime::now() + delay, timer);
}

void ExtensionRuntime::clearTimer(std::int64_t id) {
  auto& timers = state_->timers;
  const auto found = timers.find(id);
  if (found == timers.end()) return;
  found->second.cancel();
  timers.erase(found);
}

void ExtensionRuntime::console(std::string level, std::string message) {
  const std::string text = "console." + level + ": " + recordText(message);
  if (level == "error") {
    logger->error(text, std::nullopt, labelled("console(_:_:)"));
  } else if (level == "warn") {
    logger->warning(text, std::nullopt, labelled("console(_:_:)"));
  } else if (level == "debug") {
    logger->debug(text, std::nullopt, labelled("console(_:_:)"));
  } else {
    logger->info(text, std::nullopt, labelled("console(_:_:)"));
  }
  tellHost_(ExtensionEvent::consoleLine(std::move(level), std::move(message)));
}

void ExtensionRuntime::reportError(std::string message) {
  logger->error("Extension error: " + recordText(message), std::nullopt,
                labelled("reportError(_:)"));
  tellHost_(ExtensionEvent::failure(std::move(message)));
}

}  // namespace nimbrel
