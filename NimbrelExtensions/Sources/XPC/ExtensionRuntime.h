#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Calls/ExtensionEvent.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchWorkItem.h"
#include "Dispatch/QueueConfined.h"
#include "Foundation/Mutex.h"
#include "JavaScript/JSEngine.h"
#include "JavaScript/JSServiceControl.h"

namespace nimbrel {

// Where one extension's JavaScript runs in the service: its engine, its own
// serial queue "extension.js", the JavaScript waiting to run there and the
// batching of what it sends, its timers, the heap check and the stop of a
// runaway extension, and its idleness (main finished, calls outstanding,
// timers pending, callbacks handled). The API file's control entry (console,
// errors, timers) ends here. `XPCExtensionAPI` owns it beside the contract's
// endpoint; it tells the outside world only through `tellHost` and the
// connection ender.
//
// Shared ownership: its owner holds it; blocks of its queue and timers hold
// it weakly and do nothing once it is gone. Its engine goes on its queue,
// after whatever JavaScript still runs there.
//
// Threads: `run`, `noteCallbackDropped`, `waitForJavaScript` and
// `hasWaitingJavaScript` from any thread; everything else only from a block
// of its queue (checked in builds with assertions: touching the queue's
// state from another thread stops the process with "... touched off its
// queue \"extension.js\""). The list of waiting blocks is shared between
// threads under a mutex.
class ExtensionRuntime final : public JSServiceControl,
                               public std::enable_shared_from_this<ExtensionRuntime> {
 public:
  // Told of the extension's failures, console output and idleness; called
  // on the runtime's queue. The answer is not waited for.
  using HostEvents = std::function<void(ExtensionEvent event)>;

  // Takes `engine` and routes its control entry here.
  static std::shared_ptr<ExtensionRuntime> make(std::unique_ptr<JSEngine> engine,
                                                HostEvents tellHost);

  // Cancels the timers, then hands the engine and the blocks that never ran
  // to the queue, where they are released without blocking the caller.
  ~ExtensionRuntime() override;
  ExtensionRuntime(const ExtensionRuntime&) = delete;
  ExtensionRuntime& operator=(const ExtensionRuntime&) = delete;

  // How the runtime ends its connection when it stops the extension; set
  // once, before any JavaScript runs.
  void setConnectionEnder(std::function<void()> endConnection) {
    endConnection_ = std::move(endConnection);
  }

  // The object the runtime's JavaScript belongs to: held for each turn of
  // the queue (a run of waiting blocks, a timer), so it outlives the
  // JavaScript it runs even when its last other owner lets go meanwhile.
  // Set once, before any JavaScript runs.
  void setOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

  // Runs `block` on the queue while the runtime lives, then checks the
  // engine (heap, stop). Blocks run in the order given; those that arrive
  // while others wait run in one go, and what they send leaves together (a
  // `LinkOutputBatch`), so a peer answering many calls at once is sent the
  // next ones at once too. A lone block's sends leave at once. Blocks of a
  // stopped extension are dropped. Any thread.
  void run(std::function<void()> block);
  // Waits until every block given to `run` so far has run (tests, orderly
  // shutdown). Never from the runtime's own queue.
  void waitForJavaScript() const;
  // Whether blocks given to `run` wait to run (the one running is not
  // waiting). Any thread.
  bool hasWaitingJavaScript() const;

  // The engine; on the queue.
  JSEngine& engine();

  // Stops the extension's JavaScript for good: what runs now ends within a
  // watchdog tick, mid-loop too, and nothing runs after. On the queue, the
  // stop is then logged, told to the host app and the connection ended, as
  // for a stop by the engine's own limits; a stop because the connection
  // closed is only logged. Any thread; does not wait.
  void stopJavaScript(JSStopReason reason, std::string message);
  // Tells the host app of a failure that is not the extension's own (the
  // service is about to exit). Any thread.
  void tellHostFailure(std::string message) {
    tellHost_(ExtensionEvent::failure(std::move(message)));
  }
  // The engine's heap at its last reading, in bytes. Any thread.
  std::uint64_t heapReading() const { return stoppableEngine_->heapReading(); }

  // A call left for the host app (its answer is awaited); on the queue.
  void callStarted();
  // The answer of a call arrived: runs `deliver` as a block of `run`, which
  // also counts the call as answered. Any thread.
  //
  // Answers and callbacks waiting one behind the other run inside one
  // entry into JavaScript (`JSEngine::runInOneEntry`), for at most
  // `kJoinedEntryTime`, each followed by its promise jobs and the engine's
  // checks as when it runs alone, so a busy extension enters its engine
  // (and the watchdog reads its clock) once per batch, not once per call.
  void answerArrived(std::function<void()> deliver);
  // A callback message for a registered entry: runs `deliver` as a block of
  // `run`, counted as handled when it runs. Any thread. Joins an entry as
  // answers do.
  void deliverCallback(std::function<void()> deliver);

  static constexpr std::chrono::milliseconds kJoinedEntryTime{20};
  // A callback message for an id nobody holds: handled already. Any thread.
  void noteCallbackDropped() { callbacksHandled_.fetch_add(1); }
  // The extension's main function has finished (or failed); on the queue.
  void mainFinished();

  // The API file's control entry (JSServiceControl), on the queue:
  // console output is logged at the matching level ("console.<level>: ")
  // and sent on; an error no caller can see is logged ("Extension error: ")
  // and reported as the extension's failure; timers run on the queue, on
  // the dispatch clock (delays clamped to 0 ms...24 h, a repeating one to at
  // least 1 ms so it lets other work run).
  void console(std::string level, std::string message) override;
  void reportError(std::string message) override;
  void setTimer(std::int64_t id, double delayMilliseconds, bool repeat, JSCallback fire) override;
  void clearTimer(std::int64_t id) override;

 private:
  struct Passkey {};

 public:
  ExtensionRuntime(Passkey, std::unique_ptr<JSEngine> engine, HostEvents tellHost);

 private:
  // What only blocks of the queue touch.
  struct QueueState {
    std::unique_ptr<JSEngine> engine;
    bool stopped = false;
    // Pending timers by id.
    std::unordered_map<std::int64_t, DispatchWorkItem> timers;
    // Idleness: the extension is done for now when its main function has
    // finished, no call waits for its answer, no timer is pending and
    // nothing waits to run. The host app is then told ("idle", with the
    // number of callback messages handled so far), at most once per
    // stretch of work.
    bool mainFinished = false;
    std::size_t outstandingCalls = 0;
    bool workSinceIdle = true;
    bool idleCheckPending = false;
  };

  void scheduleWaiting();
  void runWaiting();
  void afterJavaScript();
  void scheduleTimer(std::int64_t id, std::chrono::milliseconds delay, bool repeat,
                     JSCallback fire);
  void noteIdleness();
  bool isIdle();

  const HostEvents tellHost_;
  // The engine, for the calls safe from any thread (stop, heap reading);
  // alive as long as the runtime.
  JSEngine* const stoppableEngine_;
  std::function<void()> endConnection_;
  std::weak_ptr<void> owner_;
  DispatchQueue queue_;
  QueueConfined<QueueState> state_;
  mutable Mutex waitingMutex_;
  // A block given to `run`; answers and callbacks may share one entry into
  // JavaScript with the ones waiting right behind them.
  struct Waiting {
    std::function<void()> block;
    bool joinsEntry = false;
  };
  void enqueue(Waiting waiting);
  // Takes the next waiting block into `taken` (false when none waits, which
  // also ends the queue's turn); `onlyJoining` takes one only when it may
  // join an entry.
  bool takeWaiting(Waiting& taken, bool onlyJoining);

  // The blocks given to `run` not yet run, and whether a block of the queue
  // is on its way to run them.
  std::deque<Waiting> waiting_ NIMBREL_GUARDED_BY(waitingMutex_);
  bool waitingScheduled_ NIMBREL_GUARDED_BY(waitingMutex_) = false;
  std::atomic<std::size_t> callbacksHandled_{0};
};

}  // namespace nimbrel
