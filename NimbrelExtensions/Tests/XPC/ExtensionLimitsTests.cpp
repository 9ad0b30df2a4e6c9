// Runaway and hoarding extensions are stopped by the service on their own:
// the host app is told, the connection is ended, and other extensions carry
// on meanwhile. Real JavaScript, a fake host app, small limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/ManualDispatchClock.h"
#include "NimbrelExtensions/Tests/XPC/XPCTestSupport.h"
#include "XPC/MemoryCeiling.h"
#include "XPC/XPCExtensionAPI.h"
#include "XPCTestSupport/FakeHost.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;
using xpc_test::FakeHost;
using xpc_test::packageData;
using xpc_test::runMainUntil;

// One extension on its own object, with a fake host app and a connection
// ender that only counts.
struct Extension {
  explicit Extension(const xpc_test::TestBundle& bundle, JSLimits limits)
      : api(XPCExtensionAPI::make(bundle.loader(), limits)) {
    host->answerCalls = true;
    api->setXPCNimbrelAPI(host);
    api->setConnectionEnder([ended = ended] { ++*ended; });
  }
  // The engine is released on the object's queue after the object; wait for
  // it, so no engine outlives its test.
  ~Extension() {
    if (!api) return;
    const std::size_t begin = xpc_test::recordCount();
    api.reset();
    runMainUntil([&] {
      const auto messages = xpc_test::messagesSince(begin, "JSEngine.cpp");
      return std::find(messages.begin(), messages.end(), "Deinit") != messages.end();
    });
  }
  Extension(const Extension&) = delete;
  Extension& operator=(const Extension&) = delete;

  void load(const std::string& entryPoint) {
    connection.sync([&] { api->loadPackage(packageData(entryPoint)); });
  }
  void send(const std::string& id, const std::string& mode) {
    connection.sync([&] { api->callback(id, "event", Value(1), mode, std::nullopt); });
  }
  // The texts of the "extension"/"failed" messages so far.
  std::vector<std::string> failures() const {
    std::vector<std::string> result;
    for (const auto& call : host->calls()) {
      if (call.nameSpace != "extension" || call.method != "failed") continue;
      const Value* message = call.arguments.find("message");
      result.push_back(
          message != nullptr && message->stringValue() != nullptr ? *message->stringValue() : "?");
    }
    return result;
  }
  // The callback id of the first call the extension made to `method`.
  std::optional<std::string> callbackIdOf(const std::string& method) const {
    for (const auto& call : host->calls()) {
      if (call.method == method) return call.callbackId;
    }
    return std::nullopt;
  }

  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<XPCExtensionAPI> api;
  DispatchQueue connection{"test.connection"};
};

JSLimits limits(std::chrono::milliseconds time) {
  JSLimits result;
  result.executionTimeLimit = time;
  result.heapLimit = std::uint64_t{64} << 20;
  result.heapCheckInterval = 0ms;
  return result;
}

// Waits on the `waiting` call's event, then loops.
constexpr const char* kLoopInCallback = R"JS(
NimbrelExtension.main = function () {
  __NimbrelAPI__("debug", "waiting", {}, function () { for (;;) {} }, {}, null);
};)JS";

// JavaScriptCore stops a stretch of compiled JavaScript with a signal to its
// thread. ThreadSanitizer holds asynchronous signals back until the thread
// makes a call it intercepts, which a loop in compiled JavaScript never does,
// so the cases that need the stop cannot run under it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSignalsHeldBack = true;
#else
constexpr bool kSignalsHeldBack = false;
#endif
#define SKIP_WHERE_SIGNALS_ARE_HELD_BACK() \
  if (kSignalsHeldBack)                    \
  GTEST_SKIP() << "ThreadSanitizer holds back the signal that stops JavaScript"

TEST(ExtensionLimitsTest, RunawayJavaScriptIsStoppedWhereverItRuns) {
  SKIP_WHERE_SIGNALS_ARE_HELD_BACK();
  struct Case {
    const char* name;
    std::string entryPoint;
    bool sendEvent;  // deliver an event to the "waiting" call's callback
  };
  const Case cases[] = {
      {"top level", "while (true) {}", false},
      {"main", "NimbrelExtension.main = function () { while (true) {} };", false},
      {"after an await",
       R"JS(NimbrelExtension.main = async function () {
              await new Promise(function (resolve) {
                __NimbrelAPI__("debug", "ping", {}, null, {}, function () { resolve(); });
              });
              while (true) {}
            };)JS",
       false},
      {"in a callback", kLoopInCallback, true},
  };
  xpc_test::TestBundle bundle;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Extension extension(bundle, limits(200ms));
    extension.load(c.entryPoint);
    if (c.sendEvent) {
      runMainUntil([&] { return extension.callbackIdOf("waiting").has_value(); });
      extension.send(*extension.callbackIdOf("waiting"), "keepAlive");
    }
    runMainUntil([&] { return !extension.failures().empty(); });
    EXPECT_EQ(extension.failures(),
              std::vector<std::string>{"stopped: ran 0.2 s without yielding"});
    extension.api->waitForJavaScript();
    EXPECT_EQ(*extension.ended, 1);
  }
}

TEST(ExtensionLimitsTest, HoardingExtensionsAreStopped) {
  SKIP_WHERE_SIGNALS_ARE_HELD_BACK();
  const char* const hogs[] = {
      // Returns to the event loop between allocations.
      R"JS(var keep = [];
           NimbrelExtension.main = function () {
             (function grow() {
               keep.push("x".repeat(1 << 20) + keep.length);
               __NimbrelAPI__("debug", "ping", {}, null, {}, grow);
             })();
           };)JS",
      // Never returns.
      "var keep = []; for (;;) keep.push('y'.repeat(1 << 20) + keep.length);",
  };
  xpc_test::TestBundle bundle;
  for (const char* hog : hogs) {
    SCOPED_TRACE(hog);
    // The hog that never returns is only measured when the watchdog fires,
    // and holds what it allocates until then (gigabytes a second): a short
    // limit keeps the test's own memory within reason.
    Extension extension(bundle, limits(300ms));
    extension.load(hog);
    runMainUntil([&] { return !extension.failures().empty(); });
    ASSERT_EQ(extension.failures().size(), 1u);
    EXPECT_THAT(extension.failures()[0], ::testing::StartsWith("stopped: "));
    extension.api->waitForJavaScript();
    EXPECT_EQ(*extension.ended, 1);
  }
}

// While one extension loops, another one's callbacks are delivered: each runs
// on its own queue.
TEST(ExtensionLimitsTest, OtherExtensionsCarryOnWhileOneLoops) {
  SKIP_WHERE_SIGNALS_ARE_HELD_BACK();
  xpc_test::TestBundle bundle;
  Extension looping(bundle, limits(3'000ms));
  Extension other(bundle, limits(3'000ms));
  other.load(R"JS(NimbrelExtension.main = function () {
    __NimbrelAPI__("debug", "waiting", {}, function (type) {
      NimbrelExtension.report("event", {type: type});
    }, {}, null);
  };)JS");
  runMainUntil([&] { return other.callbackIdOf("waiting").has_value(); });
  looping.load("NimbrelExtension.main = function () { while (true) {} };");
  for (int round = 0; round < 5; ++round) other.send(*other.callbackIdOf("waiting"), "keepAlive");
  runMainUntil([&] { return other.host->reports("event").size() == 5; });
  // The loop is still running (its limit is far off): the deliveries did not
  // wait for it.
  EXPECT_TRUE(looping.failures().empty());
  runMainUntil([&] { return !looping.failures().empty(); });
  EXPECT_TRUE(other.failures().empty());
}

// A list's filter handler that never returns, whose host app goes away
// meanwhile: releasing the object holds up no shared thread and no other
// extension; the loop is stopped at its limit, and the engine goes after it,
// on the object's own queue.
TEST(ExtensionLimitsTest, AHandlerLoopingWhenItsHostLeavesHoldsUpNoSharedThread) {
  SKIP_WHERE_SIGNALS_ARE_HELD_BACK();
  xpc_test::TestBundle bundle;
  Extension looping(bundle, limits(3'000ms));
  looping.load(R"JS(NimbrelExtension.main = function () {
    __NimbrelAPI__("ui", "showList", {}, function (type, text) {
      NimbrelExtension.report("filtering", {type: type});
      for (;;) {}
    }, {}, null);
  };)JS");
  runMainUntil([&] { return looping.callbackIdOf("showList").has_value(); });
  looping.send(*looping.callbackIdOf("showList"), "keepAlive");
  runMainUntil([&] { return !looping.host->reports("filtering").empty(); });

  const std::size_t begin = xpc_test::recordCount();
  looping.connection.sync([&] { looping.api.reset(); });
  bool mainRan = false;
  DispatchQueue::main().async([&] { mainRan = true; });
  runMainUntil([&] { return mainRan; });
  Extension other(bundle, limits(3'000ms));
  other.load(
      R"JS(NimbrelExtension.main = function () { NimbrelExtension.report("started", {}); };)JS");
  runMainUntil([&] { return other.host->reports("started").size() == 1; });
  // All of that while the loop still runs, far from its limit.
  EXPECT_TRUE(looping.failures().empty());

  runMainUntil([&] {
    const auto messages = xpc_test::messagesSince(begin, "JSEngine.cpp");
    return std::find(messages.begin(), messages.end(), "Deinit") != messages.end();
  });
  EXPECT_EQ(looping.failures(), std::vector<std::string>{"stopped: ran 3 s without yielding"});
}

// Past the process's memory ceiling, the extension with the largest heap is
// stopped and told, mid-loop; when the process stays past it, every host
// app is told and the process ends (here: a counter).
TEST(MemoryCeilingTest, StopsTheLargestExtensionThenTellsEveryHostAndExits) {
  SKIP_WHERE_SIGNALS_ARE_HELD_BACK();
  xpc_test::TestBundle bundle;
  JSLimits loose = limits(60'000ms);
  loose.heapLimit = std::uint64_t{1} << 30;
  Extension large(bundle, loose);
  Extension small(bundle, loose);
  small.load("NimbrelExtension.main = function () {};");
  large.load(R"JS(var keep = [];
    for (var i = 0; i < 48; i++) keep.push("x".repeat(1 << 20) + i);
    NimbrelExtension.main = function () {
      __NimbrelAPI__("debug", "looping", {}, null, {}, null);
      for (;;) {}
    };)JS");
  runMainUntil([&] { return large.callbackIdOf("looping").has_value(); });
  small.api->waitForJavaScript();

  std::atomic<std::uint64_t> resident{0};
  std::atomic<int> exits{0};
  MemoryCeiling::Options options;
  options.ceiling = std::uint64_t{100} << 20;
  options.interval = 1ms;
  options.grace = 100ms;
  options.residentMemory = [&]() -> std::optional<std::uint64_t> { return resident.load(); };
  options.exitProcess = [&] { ++exits; };
  MemoryCeiling ceiling(std::move(options));
  ceiling.watch(large.api->runtimeHandle());
  ceiling.watch(small.api->runtimeHandle());

  resident = std::uint64_t{150} << 20;
  runMainUntil([&] { return !large.failures().empty(); });
  EXPECT_EQ(large.failures(),
            std::vector<std::string>{
                "stopped: the extension host used 150 MB, over its ceiling of 100 MB"});
  EXPECT_TRUE(small.failures().empty());
  runMainUntil([&] { return exits.load() > 0; });
  EXPECT_EQ(small.failures(),
            std::vector<std::string>{
                "the extension host used 150 MB, over its ceiling of 100 MB: it exits"});
  resident = 0;
}

// A call without a callback function leaves nothing behind once answered.
TEST(ExtensionLimitsTest, AnsweredCallsWithoutCallbacksKeepNothing) {
  xpc_test::TestBundle bundle;
  Extension extension(bundle, JSLimits{});
  extension.load(R"JS(NimbrelExtension.main = function () {
    var big = "z".repeat(4096);
    for (var i = 0; i < 200; i++) __NimbrelAPI__("debug", "log", {message: big}, null, {}, null);
    __NimbrelAPI__("debug", "done", {}, null, {}, null);
  };)JS");
  runMainUntil([&] { return extension.callbackIdOf("done").has_value(); });
  extension.api->waitForJavaScript();
  EXPECT_EQ(extension.api->callbackCount(), 0u);
}

// Timers fire on the object's queue in deadline order, on the dispatch
// clock; cleared ones never fire; repeating ones repeat until cleared.
TEST(ExtensionTimersTest, OrderClearingAndRepetitionOnTheDispatchClock) {
  xpc_test::TestBundle bundle;
  ManualDispatchClock clock;
  Extension extension(bundle, JSLimits{});
  extension.load(R"JS(NimbrelExtension.main = function () {
    function timer(id, delay, repeat, fire) {
      NimbrelExtension.service.setTimer(id, delay, repeat, fire);
    }
    function clear(id) { NimbrelExtension.service.clearTimer(id); }
    function log(name) { NimbrelExtension.report("fired", {name: name}); }
    timer(1, 30, false, function () { log("b30"); });
    timer(2, 10, false, function () { log("a10"); });
    timer(3, 20, false, function () { log("never"); });
    clear(3);
    var ticks = 0;
    timer(4, 25, true, function () {
      ticks++;
      log("tick" + ticks);
      if (ticks === 3) clear(4);
    });
    __NimbrelAPI__("debug", "started", {}, null, {}, null);
  };)JS");
  runMainUntil([&] { return extension.callbackIdOf("started").has_value(); });
  for (int step = 0; step < 12; ++step) {
    clock.advance(std::chrono::milliseconds(10));
    extension.api->waitForJavaScript();
  }
  std::vector<std::string> names;
  for (const std::string& report : extension.host->reports("fired")) names.push_back(report);
  EXPECT_EQ(names, (std::vector<std::string>{R"(["name": "a10"])", R"(["name": "tick1"])",
                                             R"(["name": "b30"])", R"(["name": "tick2"])",
                                             R"(["name": "tick3"])"}));
}

// When the connection lets go of the object, its timers are cancelled and
// keep nothing: the engine goes, and nothing fires later.
TEST(ExtensionTimersTest, TimersEndWithTheConnection) {
  xpc_test::TestBundle bundle;
  ManualDispatchClock clock;
  Extension extension(bundle, JSLimits{});
  extension.load(R"JS(NimbrelExtension.main = function () {
    NimbrelExtension.service.setTimer(1, 100, true, function () {
      NimbrelExtension.report("fired", {});
    });
    __NimbrelAPI__("debug", "started", {}, null, {}, null);
  };)JS");
  runMainUntil([&] { return extension.callbackIdOf("started").has_value(); });
  extension.api->waitForJavaScript();
  const std::size_t begin = xpc_test::recordCount();
  std::weak_ptr<XPCExtensionAPI> weak = extension.api;
  extension.api.reset();
  // Calls from JavaScript hand their last reference to the main queue.
  runMainUntil([&] { return weak.expired(); });
  runMainUntil([&] {
    const auto messages = xpc_test::messagesSince(begin, "JSEngine.cpp");
    return std::find(messages.begin(), messages.end(), "Deinit") != messages.end();
  });
  clock.advance(std::chrono::milliseconds(500));
  xpc_test::runMainUntil([] { return true; });
  EXPECT_TRUE(extension.host->reports("fired").empty());
}

// "idle" tells the host app that nothing is left to run, with the number of
// callbacks handled. A callback that has arrived but waits behind other work
// of the extension's queue makes neither: the notice comes after the
// extension has done what the callback asked for.
TEST(ExtensionIdleTest, ACallbackWaitingToRunIsNeitherIdleNorCounted) {
  xpc_test::TestBundle bundle;
  ManualDispatchClock clock;
  Extension extension(bundle, JSLimits{});
  // The host app holds the extension's queue inside its "console" message
  // until the test lets go.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool released = false;
  extension.host->onDispatch = [&](const FakeHost::Dispatch& call, auto&) {
    if (call.nameSpace != "extension" || call.method != "console") return;
    std::unique_lock lock(mutex);
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  // "hold" arms a timer whose console output holds the queue; anything else
  // is reported as seen.
  extension.load(R"JS(NimbrelExtension.main = function () {
    __NimbrelAPI__("debug", "watch", {}, function (type, data) {
      if (data !== "hold") return NimbrelExtension.report("seen", {data: data});
      NimbrelExtension.service.setTimer(1, 5, false, function () {
        NimbrelExtension.service.console("log", "held");
      });
    }, {}, null);
  };)JS");
  runMainUntil([&] { return extension.callbackIdOf("watch").has_value(); });
  extension.api->waitForJavaScript();  // idle now; its notice is due in 10 ms
  const std::string id = *extension.callbackIdOf("watch");
  const auto send = [&](const char* data) {
    extension.connection.sync(
        [&] { extension.api->callback(id, "event", Value(data), "keepAlive", std::nullopt); });
  };
  send("hold");
  extension.api->waitForJavaScript();
  // The timer fires and holds the queue; the idle check is queued behind it,
  // and the next callback behind that.
  clock.advance(std::chrono::milliseconds(10));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding; }));
  }
  send("x");
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  extension.api->waitForJavaScript();
  clock.advance(std::chrono::milliseconds(10));
  extension.api->waitForJavaScript();

  // What the host app heard, in order: reports of what was seen, and each
  // idle notice with its count.
  std::vector<std::string> heard;
  std::size_t idles = 0;
  const auto calls = extension.host->calls();
  for (const std::string& event : extension.host->events()) {
    if (event.starts_with("report.seen")) heard.push_back("seen");
    if (event != "extension.idle") continue;
    while (idles < calls.size() && calls[idles].method != "idle") ++idles;
    ASSERT_LT(idles, calls.size());
    const Value* count = calls[idles++].arguments.find("callbacks");
    heard.push_back("idle " + (count != nullptr ? count->description() : "?"));
  }
  EXPECT_THAT(heard, ::testing::ElementsAre("seen", "idle 2"));
}

}  // namespace
}  // namespace nimbrel
