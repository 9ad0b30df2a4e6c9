// The real nimbrel-extension-host process, started on demand through its
// socket by the first connection of each test, as the host app starts it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Defaults/UserDefaults.h"
#include "Dispatch/MainQueueDriver.h"
#include "FileSystem/Files.h"
#include "Link/Connection.h"
#include "Link/LinkMessage.h"
#include "Link/MessageDecoder.h"
#include "Link/ServiceActivation.h"
#include "Link/ServicePaths.h"
#include "Link/UnixSocket.h"
#include "LinkTestSupport/LinkTestSupport.h"
#include "ServiceTestSupport/HostPeer.h"
#include "ServiceTestSupport/ServiceProcesses.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"
#include "XPCTestSupport/FakeHost.h"

namespace nimbrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using xpc_test::FakeHost;

constexpr const char* kServiceName = EXTENSION_HOST_SERVICE_NAME;
constexpr std::chrono::seconds kTimeout{20};

// Starts the calls A, B and C, each reporting its events and failed events
// to the host app as report.event(...).
constexpr const char* kEventsExtension = R"JS(
NimbrelExtension.main(async (nimbrel) => {
  for (const name of ["A", "B", "C"]) {
    nimbrel.call("test", name, {}, {
      onEvent: (type, data) => nimbrel.call("report", "event", {call: name, type: type, data: data}),
      onError: (message) => nimbrel.call("report", "event", {call: name, error: message}),
    });
  }
});)JS";

Data packageData(const std::string& entryPoint) {
  std::string escaped;
  for (const char c : entryPoint) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  const std::string json = R"({"manifest":{"name":"test","hasUserInterface":false,"sha256":""},)"
                           R"("entryPoint":")" +
                           escaped + "\"}";
  return Data(json.begin(), json.end());
}

// The calls of namespace "test" that `host` was sent, in order: the service's
// own notices ("extension"/"idle" once the extension has nothing left to do)
// may come among them at any time, so a count of all calls is no mark.
std::vector<FakeHost::Dispatch> testCalls(const FakeHost& host) {
  std::vector<FakeHost::Dispatch> calls = host.calls();
  std::erase_if(calls, [](const FakeHost::Dispatch& call) { return call.nameSpace != "test"; });
  return calls;
}

std::string eventText(std::initializer_list<std::pair<const char*, Value>> entries) {
  Dictionary dictionary;
  for (const auto& [key, value] : entries) dictionary.set(key, value);
  return Value(dictionary).description();
}

// Drives the main queue (nothing of this process runs there; it only waits
// in small steps) until `condition` holds.
bool eventually(const std::function<bool()>& condition) {
  return runMainQueueUntil(condition, kTimeout);
}

bool waitForExit(pid_t pid) {
  return testing::waitForExit(pid, std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout));
}

// One host-app end of a connection to the real service.
struct HostPeer : testing::HostPeer {
  using testing::HostPeer::HostPeer;
  // Pings and waits for the answer.
  bool roundTrip() {
    const std::size_t before = pongs();
    ping();
    return eventually([&] { return pongs() > before; });
  }
};

class ExtensionHostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& peer : peers_) peer->connection->invalidate();
    // Idle with no connection, the service exits at once.
    for (const pid_t pid : pids_) EXPECT_TRUE(waitForExit(pid)) << "service " << pid;
  }

  HostPeer& connect() {
    ServiceLaunchOptions launch;
    launch.executablePath = EXTENSION_HOST_PATH;
    launch.environment = serviceEnvironment_;
    auto socket = connectOrLaunchService(kServiceName, launch);
    EXPECT_TRUE(socket.ok()) << socket.error().description();
    std::vector<pid_t> running;
    EXPECT_TRUE(eventually([&] {
      running = testing::servicePids(EXTENSION_HOST_PATH, runtime_.path());
      return running.size() == 1;
    }));
    pids_.insert(running.begin(), running.end());
    auto peer = std::make_unique<HostPeer>(std::move(socket).value(), /*answerCalls=*/true);
    peer->servicePid = running.empty() ? -1 : running.front();
    peers_.push_back(std::move(peer));
    return *peers_.back();
  }

  // Loads `entryPoint` and waits until the service logs that it started.
  void start(HostPeer& peer, const std::string& entryPoint) {
    const std::size_t before = logCount("]: JS environment initialized");
    peer.service->loadPackage(packageData(entryPoint));
    EXPECT_TRUE(eventually([&] { return logCount("]: JS environment initialized") > before; }))
        << log();
  }

  // What a peer that waits in vain has seen, for the failure's message.
  std::string diagnosis(const HostPeer& peer) const {
    return "host events: " + ::testing::PrintToString(peer.host->events()) +
           (peer.ended->load() ? ", connection ended" : ", connection open") + "\nservice log:\n" +
           log();
  }

  std::string log() const {
    std::ifstream file(runtime_.path() + "/nimbrel/extension-host.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // The number of log lines holding `text` (and `file` when given, as the
  // short source name between "[" and ":").
  std::size_t logCount(const std::string& text, const std::string& file = {}) const {
    std::istringstream lines(log());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(text) == std::string::npos) continue;
      if (!file.empty() && line.find("[" + file + ":") == std::string::npos) continue;
      ++count;
    }
    return count;
  }

  // The number of error-level log lines holding `text`.
  std::size_t errorRecords(const std::string& text) const {
    std::istringstream lines(log());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("[\U0001F525") && line.find(text) != std::string::npos) ++count;
    }
    return count;
  }

  testing::TemporaryRuntime runtime_;
  // What the service is started with.
  std::vector<std::pair<std::string, std::string>> serviceEnvironment_{
      {"NIMBREL_IDLE_EXIT_SECONDS", "0"}};
  std::vector<std::unique_ptr<HostPeer>> peers_;
  std::set<pid_t> pids_;
};

TEST_F(ExtensionHostTest, AFirstConnectionStartsTheServiceWhichPingsAndRunsAPackage) {
  HostPeer& peer = connect();
  ASSERT_GT(peer.servicePid, 0);
  EXPECT_NE(peer.servicePid, ::getpid());
  // The service's ping and greeting go out before it answers anything of ours.
  ASSERT_TRUE(peer.roundTrip());
  start(peer, R"JS(
NimbrelExtension.main(async (nimbrel, environment) => {
  const answer = await nimbrel.ping({from: "test"});
  await nimbrel.call("report", "started", {version: environment.nimbrelVersion, answer: answer});
});)JS");
  ASSERT_TRUE(eventually([&] { return peer.host->reports("started").size() == 1; }));
  ASSERT_TRUE(peer.roundTrip());
  // The service's own "extension.idle" may come before or after the pong,
  // depending on how long the round trip took; its timing is tested apart.
  std::vector<std::string> events = peer.host->events();
  std::erase_if(events, [](const std::string& event) { return event == "extension.idle"; });
  EXPECT_THAT(
      events,
      ElementsAre("ping", "extension.hello", "pong", "debug.ping",
                  "report.started " + eventText({{"version", "2.0.0"}, {"answer", true}}), "pong"));
  EXPECT_EQ(logCount("]: Init", "XPCExtensionAPIHost"), 1u) << log();
}

TEST_F(ExtensionHostTest, CallbackModesDecideHowLongACallbackLives) {
  HostPeer& peer = connect();
  start(peer, kEventsExtension);
  ASSERT_TRUE(eventually([&] { return testCalls(*peer.host).size() == 3; })) << diagnosis(peer);
  const auto calls = testCalls(*peer.host);
  const std::string a = calls[0].callbackId;
  const std::string b = calls[1].callbackId;
  const std::string c = calls[2].callbackId;
  // A stays for keepAlive and any other mode, and goes after a delivery
  // without mode; B goes after an error without mode; C is the last probe:
  // once its event is in, anything sent before it has been handled.
  peer.service->callback(a, "t", Value(1), "keepAlive", std::nullopt);
  peer.service->callback(a, "t", Value(2), "keepAlive", std::nullopt);
  peer.service->callback(a, "t", Value(3), "", std::nullopt);
  peer.service->callback(a, "t", Value(4), "KeepAlive", std::nullopt);
  peer.service->callback(a, "t", Value(5), std::nullopt, std::nullopt);
  peer.service->callback(a, "t", Value(6), "keepAlive", std::nullopt);
  peer.service->callback(b, std::nullopt, std::nullopt, std::nullopt, Value("boom"));
  peer.service->callback(b, "t", Value(7), "once", std::nullopt);
  peer.service->callback(c, "t", Value(8), "once", std::nullopt);
  peer.service->callback(c, "t", Value(9), "once", std::nullopt);
  peer.service->callback(a, "t", Value(10), "keepAlive", std::nullopt);
  const std::string last = eventText({{"call", "C"}, {"type", "t"}, {"data", 8}});
  ASSERT_TRUE(eventually([&] {
    const auto reports = peer.host->reports("event");
    return std::find(reports.begin(), reports.end(), last) != reports.end();
  }));
  ASSERT_TRUE(peer.roundTrip());
  EXPECT_THAT(peer.host->reports("event"),
              ElementsAre(eventText({{"call", "A"}, {"type", "t"}, {"data", 1}}),
                          eventText({{"call", "A"}, {"type", "t"}, {"data", 2}}),
                          eventText({{"call", "A"}, {"type", "t"}, {"data", 3}}),
                          eventText({{"call", "A"}, {"type", "t"}, {"data", 4}}),
                          eventText({{"call", "A"}, {"type", "t"}, {"data", 5}}),
                          eventText({{"call", "B"}, {"error", "boom"}}), last));
}

TEST_F(ExtensionHostTest, TwoConnectionsAreServedByOneProcessInIsolation) {
  HostPeer& first = connect();
  HostPeer& second = connect();
  EXPECT_EQ(first.servicePid, second.servicePid);
  start(first, kEventsExtension);
  ASSERT_TRUE(eventually([&] { return testCalls(*first.host).size() == 3; })) << diagnosis(first);
  const std::string a = testCalls(*first.host)[0].callbackId;
  // The first connection's id means nothing on the second.
  second.service->callback(a, "t", Value(1), "keepAlive", std::nullopt);
  ASSERT_TRUE(second.roundTrip());
  first.service->callback(a, "t", Value(2), "keepAlive", std::nullopt);
  ASSERT_TRUE(eventually([&] { return first.host->reports("event").size() == 1; }));
  EXPECT_THAT(first.host->reports("event"),
              ElementsAre(eventText({{"call", "A"}, {"type", "t"}, {"data", 2}})));
  EXPECT_THAT(second.host->events(), ElementsAre("ping", "extension.hello", "pong"));
}

TEST_F(ExtensionHostTest, AConnectionInvalidatedByTheHostEndsItsObjectWhileTheProcessServes) {
  HostPeer& first = connect();
  HostPeer& second = connect();
  start(first, kEventsExtension);
  first.service->close();
  first.connection->invalidate();
  ASSERT_TRUE(eventually([&] { return logCount("]: Deinit", "XPCExtensionAPI") == 1; })) << log();
  EXPECT_EQ(logCount("]: Close", "XPCExtensionAPI"), 1u);
  ASSERT_TRUE(second.roundTrip());
  HostPeer& third = connect();
  EXPECT_EQ(third.servicePid, first.servicePid);
  ASSERT_TRUE(third.roundTrip());
}

// Sends `bytes` on a raw connection to the running service and reads until
// the service closes it. Returns the first message the service sent.
std::optional<LinkMessage> sendRaw(const Data& bytes, std::size_t streamZeros = 0) {
  auto path = serviceSocketPath(kServiceName);
  auto socket = connectUnixSocket(*path);
  EXPECT_TRUE(socket.ok());
  if (!socket) return std::nullopt;
  const int fd = socket->get();
  auto sendAll = [fd](const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;  // the service closed: that is the point
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  };
  MessageDecoder decoder;
  std::optional<LinkMessage> first;
  bool closed = false;
  auto readAvailable = [&](int timeout) {
    pollfd p{fd, POLLIN, 0};
    while (!closed && ::poll(&p, 1, timeout) == 1) {
      std::uint8_t* buffer = decoder.prepare(4096);
      const ssize_t count = ::recv(fd, buffer, 4096, 0);
      if (count <= 0) {
        closed = true;
        break;
      }
      decoder.commit(static_cast<std::size_t>(count));
      if (!first) {
        if (auto next = decoder.next(); next.ok() && next->has_value()) first = **next;
      }
      timeout = 0;
    }
  };
  bool open = sendAll(bytes.data(), bytes.size());
  const std::vector<std::uint8_t> zeros(1 << 16, 0);
  for (std::size_t sent = 0; open && sent < streamZeros; sent += zeros.size()) {
    open = sendAll(zeros.data(), zeros.size());
    readAvailable(0);
  }
  readAvailable(static_cast<int>(kTimeout.count() * 1000));
  while (!closed) readAvailable(static_cast<int>(kTimeout.count() * 1000));
  return first;
}

Data linkBytes(const LinkMessage& message) {
  Data bytes;
  EXPECT_TRUE(appendLinkMessage(bytes, message).ok());
  return bytes;
}

TEST_F(ExtensionHostTest, BadInputEndsOnlyItsOwnConnection) {
  HostPeer& steady = connect();
  ASSERT_TRUE(steady.roundTrip());

  // Package data that is not JSON is logged, starts nothing and is reported
  // to the host app; the connection goes on.
  HostPeer& sloppy = connect();
  sloppy.service->loadPackage(Data{'n', 'o', 't', ' ', 'j', 's', 'o', 'n'});
  ASSERT_TRUE(eventually([&] { return logCount("]: Could not decode package data") == 1; }));
  ASSERT_TRUE(sloppy.roundTrip());
  EXPECT_THAT(sloppy.host->events(),
              ElementsAre("ping", "extension.hello", "extension.failed", "pong"));
  EXPECT_EQ(logCount("]: Initializing JS environment"), 0u);

  struct Case {
    const char* name;
    Data bytes;
    std::size_t streamZeros;
    const char* record;
  };
  // A notification loadPackage whose data claims 20 MB.
  Data tooLarge{0x93, 0x02, 0xab};
  for (const char c : std::string("loadPackage")) tooLarge.push_back(static_cast<std::uint8_t>(c));
  const std::uint8_t claim[] = {0x91, 0xc6, 0x01, 0x40, 0x00, 0x00};
  tooLarge.insert(tooLarge.end(), std::begin(claim), std::end(claim));
  const Case cases[] = {
      {"not MessagePack", Data{0xc1, 0xc1, 0xc1}, 0, "]: Invalid message"},
      {"not an RPC message", Data{0xa5, 'h', 'e', 'l', 'l', 'o'}, 0, "]: Invalid message"},
      {"wrong arity", linkBytes(LinkMessage::notification("loadPackage", {})), 0,
       "]: Message refused"},
      {"wrong kind of parameter",
       linkBytes(LinkMessage::notification("loadPackage", {Value("text")})), 0,
       "]: Message refused"},
      {"callback without an id",
       linkBytes(
           LinkMessage::notification("callback", {Value(), Value(), Value(), Value(), Value()})),
       0, "]: Message refused"},
      {"unknown operation", linkBytes(LinkMessage::notification("launch", {})), 0,
       "]: Message refused"},
      {"a request for a one-way operation", linkBytes(LinkMessage::request(1, "close", {})), 0,
       "]: Message refused"},
      {"frame over the limit", tooLarge, 17u << 20, "]: Message too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = errorRecords(c.record);
    const auto first = sendRaw(c.bytes, c.streamZeros);
    // Each connection hears the service's ping first.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->type, LinkMessage::Type::notification);
    EXPECT_EQ(first->method, "ping");
    EXPECT_TRUE(eventually([&] { return errorRecords(c.record) == before + 1; })) << log();
    ASSERT_TRUE(steady.roundTrip());
  }
  EXPECT_FALSE(steady.ended->load());
  EXPECT_FALSE(sloppy.ended->load());
  HostPeer& late = connect();
  EXPECT_EQ(late.servicePid, steady.servicePid);
}

// The texts of the "extension"/"failed" messages `host` was sent.
std::vector<std::string> failures(const FakeHost& host) {
  std::vector<std::string> texts;
  for (const auto& call : host.calls()) {
    if (call.nameSpace != "extension" || call.method != "failed") continue;
    const Value* message = call.arguments.find("message");
    texts.push_back(
        message != nullptr && message->stringValue() != nullptr ? *message->stringValue() : "?");
  }
  return texts;
}

// Under AddressSanitizer (the service is built as this test is) freed memory
// waits in a quarantine and every byte has a shadow: resident figures say
// nothing of the service's own use there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryMeans = false;
#else
constexpr bool kResidentMemoryMeans = true;
#endif

// The service stops JavaScript with a signal to the thread running it, which
// ThreadSanitizer (the service is built as this test is) holds back until
// the thread makes a call it intercepts: a loop in compiled JavaScript never
// does.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSignalsHeldBack = true;
#else
constexpr bool kSignalsHeldBack = false;
#endif

// The service with a small heap limit, set as a user would, in its settings.
class ExtensionHostLimitsTest : public ExtensionHostTest {
 protected:
  static constexpr std::uint64_t kHeapLimitMB = 64;
  static constexpr std::uint64_t kMB = 1 << 20;

  void SetUp() override {
    if (kSignalsHeldBack)
      GTEST_SKIP() << "ThreadSanitizer holds back the signal that stops JavaScript";
    auto store = UserDefaults::open(kServiceName, defaults_.path());
    ASSERT_TRUE(store.ok()) << store.error().description();
    ASSERT_TRUE((*store)->set("ExtensionHeapLimit", Value(std::int64_t{kHeapLimitMB})).ok());
    serviceEnvironment_.emplace_back("NIMBREL_DEFAULTS_DIR", defaults_.path().string());
  }

  std::uint64_t resident(const HostPeer& peer) const {
    return testing::residentBytes(peer.servicePid).value_or(0);
  }

  testing::ScratchDirectory defaults_;
};

// An extension that reports each event of its one call, to show it is served.
constexpr const char* kServedExtension = R"JS(
NimbrelExtension.main(async (nimbrel) => {
  nimbrel.call("test", "served", {}, {
    onEvent: (type, data) => nimbrel.call("report", "event", {data: data}),
  });
});)JS";

// Hoarding extensions of every kind are stopped by the heap limit while the
// service stays within the limit plus 256 MB, another extension is served
// meanwhile, and the memory goes back once they are gone.
TEST_F(ExtensionHostLimitsTest, HogsAreStoppedAtTheLimitWhileOthersAreServed) {
  struct Case {
    const char* name;
    const char* body;      // the body of main, with `keep` and `nimbrel`
    const char* expected;  // in the failure told to the host app
  };
  const Case cases[] = {
      {"strings", "for (;;) keep.push('x'.repeat(1 << 20) + keep.length);",
       "over the limit of 64 MB"},
      {"strings with awaits",
       "for (;;) { keep.push('x'.repeat(1 << 20) + keep.length); await nimbrel.ping(); }",
       "over the limit of 64 MB"},
      {"arrays", "for (;;) keep.push(new Array(1 << 16).fill(keep.length));",
       "over the limit of 64 MB"},
      {"typed arrays",
       "for (;;) { const a = new Float64Array(1 << 17); a.fill(keep.length); keep.push(a); }",
       "over the limit of 64 MB"},
      {"objects",
       "for (;;) keep.push({index: keep.length, name: 'item' + keep.length, values: [1, 2, 3]});",
       "over the limit of 64 MB"},
      // The raw function's conversion refuses the value before it costs
      // anything; the extension hears why and gives up.
      {"sparse array through the raw function",
       R"(const sparse = []; sparse.length = 2 ** 32 - 1; sparse[7] = 1;
          const error = await new Promise((resolve) => __NimbrelAPI__(
              "test", "sparse", {values: sparse}, null, {}, (result, failure) => resolve(failure)));
          throw new Error("refused: " + error);)",
       "refused: "},
  };
  HostPeer& served = connect();
  start(served, kServedExtension);
  ASSERT_TRUE(eventually([&] { return testCalls(*served.host).size() == 1; }));
  const std::string servedId = testCalls(*served.host)[0].callbackId;
  const std::uint64_t baseline = resident(served);
  std::uint64_t peak = baseline;
  int event = 0;
  std::size_t ended = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostPeer& hog = connect();
    // Loaded without waiting for the start: most hogs never finish theirs.
    hog.service->loadPackage(packageData(std::string("NimbrelExtension.main(async (nimbrel) => "
                                                     "{ const keep = []; ") +
                                         c.body + "\n});"));
    // Served while the hog grows.
    served.service->callback(servedId, "tick", Value(++event), "keepAlive", std::nullopt);
    ASSERT_TRUE(eventually([&] {
      peak = std::max(peak, resident(hog));
      return !failures(*hog.host).empty() &&
             served.host->reports("event").size() == static_cast<std::size_t>(event);
    })) << diagnosis(hog);
    EXPECT_THAT(failures(*hog.host)[0], HasSubstr(c.expected));
    if (kResidentMemoryMeans) {
      EXPECT_LE(peak, (kHeapLimitMB + 256) * kMB) << peak / kMB << " MB at most, " << baseline / kMB
                                                  << " MB at first; " << failures(*hog.host)[0];
    }
    // Back near where it started once the hog's engine is gone.
    hog.connection->invalidate();
    ++ended;
    EXPECT_TRUE(eventually([&] { return logCount("]: Deinit", "XPCExtensionAPI") == ended; }));
    if (kResidentMemoryMeans) {
      EXPECT_TRUE(eventually([&] { return resident(served) <= baseline + 100 * kMB; }))
          << resident(served) / kMB << " MB against " << baseline / kMB << " MB at first";
    }
    peak = resident(served);
  }
  EXPECT_EQ(errorRecords("Extension stopped: stopped: used"), 5u) << log();
  EXPECT_EQ(logCount("Call from JS refused: test.sparse"), 1u) << log();
}

// A connection that ends stops its JavaScript at once, also in a loop that
// never yields and is far from its time limit; the service serves on.
TEST_F(ExtensionHostLimitsTest, ClosingAConnectionStopsItsLoopingJavaScript) {
  HostPeer& other = connect();
  HostPeer& looping = connect();
  looping.service->loadPackage(packageData(R"JS(NimbrelExtension.main(async (nimbrel) => {
    nimbrel.call("test", "looping", {});
    for (;;) {}
  });)JS"));
  ASSERT_TRUE(eventually([&] { return testCalls(*looping.host).size() == 1; }));
  looping.connection->invalidate();
  ASSERT_TRUE(eventually([&] { return logCount("]: Deinit", "XPCExtensionAPI") == 1; })) << log();
  EXPECT_EQ(logCount("Extension stopped: stopped: its connection closed"), 1u) << log();
  EXPECT_EQ(logCount("without yielding"), 0u) << log();
  EXPECT_TRUE(other.roundTrip());
}

// The service's own notices cannot be sent by an extension: each attempt
// fails to the extension, and the host app hears none of them.
TEST_F(ExtensionHostTest, AnExtensionCannotSendTheServicesOwnNotices) {
  HostPeer& peer = connect();
  start(peer, R"JS(NimbrelExtension.main(async (nimbrel) => {
    const attempt = (method, args) => new Promise((resolve) => __NimbrelAPI__(
        "extension", method, args, null, {}, (result, error) => resolve(error)));
    const failed = await attempt("failed", {message: "spoofed failure"});
    const idle = await attempt("idle", {callbacks: 4242});
    const console = await attempt("console", {level: "log", message: "spoofed line"});
    await nimbrel.call("test", "refused", {failed: failed, idle: idle, console: console});
  });)JS");
  ASSERT_TRUE(eventually([&] { return testCalls(*peer.host).size() == 1; })) << diagnosis(peer);
  const Dictionary refused = testCalls(*peer.host)[0].arguments;
  SCOPED_TRACE(Value(refused).description());
  for (const char* key : {"failed", "idle", "console"}) {
    SCOPED_TRACE(key);
    const Value* error = refused.find(key);
    ASSERT_TRUE(error != nullptr && error->stringValue() != nullptr);
    EXPECT_THAT(*error->stringValue(), HasSubstr("namespace is the extension host's own"));
  }
  for (const auto& call : peer.host->calls()) {
    EXPECT_EQ(call.arguments.description().find("spoofed"), std::string::npos);
    EXPECT_EQ(call.arguments.description().find("4242"), std::string::npos);
  }
  EXPECT_TRUE(failures(*peer.host).empty());
}

}  // namespace
}  // namespace nimbrel
