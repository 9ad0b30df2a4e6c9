// What the service keeps per answered call and per engine, measured on the
// allocator: an in-process service on a real socket, a host app that answers
// every call at once and keeps nothing, and an extension that makes tens of
// thousands of calls with a 4 KB argument and no callback function; and
// engines made and released one after another, as a service makes one per
// connection. Log records go nowhere here (the other suites keep every record
// in memory, which would be measured too).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Bundle/Bundle.h"
#include "Dispatch/MainQueueDriver.h"
#include "JSON/JSONWriter.h"
#include "JavaScript/JSEngine.h"
#include "Link/Connection.h"
#include "Link/Listener.h"
#include "Link/UnixSocket.h"
#include "Logging/LoggingSystem.h"
#include "Logging/MultiplexLogHandler.h"
#include "TestSupport/ScratchDirectory.h"
#include "XPC/SpareEngine.h"
#include "XPC/XPCExtensionAPIHost.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NIMBREL_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NIMBREL_SANITIZED_ALLOCATOR 1
#endif
#if defined(__SANITIZE_THREAD__)
#define NIMBREL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NIMBREL_THREAD_SANITIZER 1
#endif
#endif
#if defined(NIMBREL_SANITIZED_ALLOCATOR)
// In every sanitizer runtime; GCC ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

// Bytes the process holds from the allocator now: the sanitizers' allocator
// replaces glibc's and keeps its own count.
std::uint64_t allocatedBytes() {
#if defined(NIMBREL_SANITIZED_ALLOCATOR)
  return __sanitizer_get_current_allocated_bytes();
#else
  // mallinfo2 counts the main arena only; threads allocate from others.
  // malloc_info's closing totals cover every arena.
  char* text = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  if (stream == nullptr) return 0;
  malloc_info(0, stream);
  std::fclose(stream);
  const std::string info(text, size);
  std::free(text);
  const auto total = [&](const std::string& tag) -> std::uint64_t {
    const std::size_t at = info.rfind(tag);
    if (at == std::string::npos) return 0;
    const std::size_t sizeAt = info.find("size=\"", at);
    return sizeAt == std::string::npos ? 0 : std::stoull(info.substr(sizeAt + 6));
  };
  return total("<system type=\"current\"") + total("<total type=\"mmap\"") -
         total("<total type=\"fast\"") - total("<total type=\"rest\"");
#endif
}

class DiscardingLogs : public ::testing::Environment {
 public:
  void SetUp() override {
    LoggingSystem::setFactory(
        [](const Logger::Category&, std::string_view, bool) -> std::shared_ptr<const LogHandler> {
          static const auto none = std::make_shared<const MultiplexLogHandler>(
              std::vector<std::shared_ptr<const LogHandler>>{});
          return none;
        });
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DiscardingLogs);

// Answers every call with true; remembers only the milestones the extension
// announces and the callback id it registered for the go-ahead.
class AnsweringHost final : public XPCNimbrelAPIProtocol {
 public:
  void ping() override {}
  void dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) override {
    if (call.nameSpace == "test") {
      std::lock_guard lock(mutex_);
      if (call.method == "waiting") goAhead_ = call.callbackId;
      if (call.method == "warm") warm_ = true;
      if (call.method == "done") done_ = true;
    }
    completion(Value(true));
  }
  std::optional<std::string> goAhead() const {
    std::lock_guard lock(mutex_);
    return warm_ ? goAhead_ : std::nullopt;
  }
  bool done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> goAhead_;
  bool warm_ = false;
  bool done_ = false;
};

constexpr const char* kAPIFile = R"JS(var NimbrelExtension = {
  init: function (environment, done) {
    NimbrelExtension.main(environment);
    done();
  },
};)JS";

// Makes `count` calls, 16 in flight, each with the same 4 KB argument and no
// callback function, then calls `then`.
constexpr const char* kCallingExtension = R"JS(
function calls(count, then) {
  var big = "z".repeat(4096), sent = 0, answered = 0;
  function one() {
    sent++;
    __NimbrelAPI__("debug", "log", {message: big}, null, {}, function () {
      if (++answered === count) then();
      else if (sent < count) one();
    });
  }
  for (var i = 0; i < 16; i++) one();
}
NimbrelExtension.main = function () {
  __NimbrelAPI__("test", "waiting", {}, function () {
    calls(20000, function () { __NimbrelAPI__("test", "done", {}, null, {}, null); });
  }, {}, null);
  calls(2000, function () { __NimbrelAPI__("test", "warm", {}, null, {}, null); });
};)JS";

Data packageData(const std::string& entryPoint) {
  Dictionary manifest{{"name", "calls"}, {"hasUserInterface", false}, {"sha256", ""}};
  auto json = writeJSON(
      Value(Dictionary{{"manifest", Value(std::move(manifest))}, {"entryPoint", entryPoint}}),
      JSONWriteOptions{});
  EXPECT_TRUE(json.ok());
  return json.ok() ? Data(json->begin(), json->end()) : Data();
}

TEST(AnsweredCallMemory, TwentyThousandAnsweredCallsLeaveTheServiceWhereItWas) {
#if defined(NIMBREL_THREAD_SANITIZER)
  // The engine's collector stops the threads that entered a virtual machine
  // with a signal, which ThreadSanitizer holds back until the thread makes an
  // intercepted call: about one run in fifteen then waited for ever in a
  // collection. Fewer calls leave the 4 KB texts as garbage no collection
  // has taken, which hides what this test looks for.
  GTEST_SKIP() << "ThreadSanitizer holds back the signals of the engine's collector";
#endif
  testing::ScratchDirectory directory;
  std::filesystem::create_directories(directory.path() / "api");
  std::ofstream(directory.path() / "Info.json") << R"({"CFBundleIdentifier":"test.memory"})";
  std::ofstream(directory.path() / "api" / "index.js") << kAPIFile;
  auto bundle = Bundle::atPath(directory.path());
  ASSERT_TRUE(bundle.ok());
  XPCExtensionAPIHost delegate{PackageLoader(std::move(bundle).value())};

  const std::string socketPath = (directory.path() / "service.sock").string();
  auto listening = listenUnixSocket(socketPath);
  ASSERT_TRUE(listening.ok()) << listening.error().description();
  ListenerOptions options;
  options.idlePeriod.reset();
  auto listener = Listener::make(std::move(listening).value(), "memory", std::move(options));
  listener->setDelegate(&delegate);
  listener->resume();

  auto socket = connectUnixSocket(socketPath);
  ASSERT_TRUE(socket.ok());
  auto host = std::make_shared<AnsweringHost>();
  auto connection =
      Connection::make(std::move(socket).value(), Connection::Role::client, {.label = "host"});
  connection->setExportedObject(std::make_shared<XPCNimbrelAPIExport>(host));
  XPCExtensionAPIProxy service(connection->remoteObjectProxy());
  connection->resume();
  service.loadPackage(packageData(kCallingExtension));

  ASSERT_TRUE(runMainQueueUntil([&] { return host->goAhead().has_value(); }, 120s));
  const std::uint64_t before = allocatedBytes();
  service.callback(*host->goAhead(), "go", std::nullopt, "once", std::nullopt);
  ASSERT_TRUE(runMainQueueUntil([&] { return host->done(); }, 300s));
  const std::uint64_t after = allocatedBytes();

  // Kept per call, 20,000 calls would hold at least their 80 MB of argument
  // text (and a 100-byte entry kept per call, 2 MB); caches that settle
  // meanwhile take a few KB. Under a sanitizer the engine's heap blocks come
  // from the counted allocator too, and hold garbage until a collection
  // (about 150 bytes per call here), so only the gross fault is caught there.
  const std::int64_t grown = static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
#if defined(NIMBREL_SANITIZED_ALLOCATOR)
  constexpr std::int64_t kBound = std::int64_t{16} << 20;
#else
  constexpr std::int64_t kBound = std::int64_t{2} << 20;
#endif
  EXPECT_LT(grown, kBound) << "grew by " << grown << " bytes";

  service.close();
  connection->invalidate();
  ASSERT_TRUE(runMainQueueUntil([&] { return listener->connectionCount() == 0; }, 30s));
  listener->invalidate();
}

// An engine keeps nothing once released, made on its own or by the
// service's maker of engines ahead of use: its virtual machine hands part of
// its release to the run loop of the thread that made it, which no thread of
// ours runs (about 300 bytes from this allocator, 800 in all, per engine when
// the maker was a thread that lives on).
TEST(EngineMemory, EnginesMadeAndReleasedOneAfterAnotherKeepNothing) {
  const auto use = [](JSEngine& engine) {
    EXPECT_TRUE(engine.setSource("var answer = [1, 2, 3].map((n) => n * 2);",
                                 "file:///usr/share/nimbrel/api/index.js"));
  };
  SpareEngine spare(JSLimits{}, std::nullopt, std::nullopt);
  const struct {
    const char* name;
    std::function<void()> cycle;
  } kMakers[] = {
      {"on its own",
       [&] {
         JSEngine engine;
         use(engine);
       }},
      {"by the spare engine",
       [&] {
         PreparedEngine prepared = spare.take();
         spare.nextTrigger()();
         use(*prepared.engine);
       }},
  };
  for (const auto& maker : kMakers) {
    SCOPED_TRACE(maker.name);
    for (int i = 0; i < 50; ++i) maker.cycle();
    constexpr int kEngines = 400;
    const std::uint64_t before = allocatedBytes();
    for (int i = 0; i < kEngines; ++i) maker.cycle();
    const std::uint64_t after = allocatedBytes();
    const double perEngine = (static_cast<double>(after) - static_cast<double>(before)) / kEngines;
    // Under a sanitizer the count also takes what its runtime keeps of the
    // machine threads that came and went (0.5 to 1 KB per engine here under
    // ThreadSanitizer, up to 0.6 KB under AddressSanitizer): only a gross
    // fault is caught there.
#if defined(NIMBREL_SANITIZED_ALLOCATOR)
    constexpr double kBound = 16 * 1024;
#else
    constexpr double kBound = 64;
#endif
    EXPECT_LT(perEngine, kBound) << "kept " << perEngine << " bytes per engine";
  }
}

}  // namespace
}  // namespace nimbrel
