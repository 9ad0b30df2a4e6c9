// The host's client of the extension-host service against an in-process
// fake service on a private socket: what it logs, what it sends and when,
// and how the service's calls reach the dispatcher and back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "API/NimbrelAPI.h"
#include "API/XPCExtensionAPIClient.h"
#include "API/XPCNimbrelAPI.h"
#include "Bundle/Bundle.h"
#include "Dispatch/MainQueue.h"
#include "Dispatch/MainQueueDriver.h"
#include "Errors/NimbrelError.h"
#include "Link/Listener.h"
#include "Link/ServiceActivation.h"
#include "Logging/LogHandler.h"
#include "Logging/LoggingSystem.h"
#include "TestSupport/ScratchDirectory.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;

// One ordered journal of what the client logged and what the fake service
// received, so tests can assert the order across both.
class Journal {
 public:
  // Never destroyed: the fake service's connection threads may still write
  // to it while the process exits (a late "close" after the last test).
  static Journal& shared() {
    static Journal* const journal = new Journal;
    return *journal;
  }
  // Called from the main thread and from connection threads; the lock makes the order of entries
  // the order in which the calls got in.
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Returns a copy, so a test can search and compare a fixed snapshot while other threads go on
  // adding entries.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Matches the whole entry, so a caller must include suffixes such as " (main)" or " [exported]".
  bool contains(const std::string& entry) const {
    auto all = entries();
    return std::find(all.begin(), all.end(), entry) != all.end();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Records the client's and the exported object's records as
// "<level>:<message>"; others are dropped.
class JournalLogHandler final : public LogHandler {
 public:
  void log(Logger::Level level, const Logger::Message& message,
           const std::optional<Logger::Metadata>&, std::string_view file, std::string_view,
           std::uint32_t) const override {
    // The source file of the log call decides what is kept, so renaming either file would silently
    // empty the journal of its records.
    if (!file.ends_with("XPCExtensionAPIClient.cpp") && !file.ends_with("XPCNimbrelAPI.cpp")) {
      return;
    }
    // The level's integer value is the index, so the names must stand in the enum's order,
    // starting at zero.
    static constexpr const char* kLevels[] = {"debug", "info", "warning", "error"};
    // Examples of the result are "info:Init", "info:Init [exported]" and "debug:pong (main)". The
    // thread is noted for debug records alone, so entries of other levels read the same from
    // whichever thread they come.
    Journal::shared().add(std::string(kLevels[static_cast<int>(level)]) + ":" +
                          message.description() +
                          (isMainThread() && level == Logger::Level::debug ? " (main)" : "") +
                          (file.ends_with("XPCNimbrelAPI.cpp") ? " [exported]" : ""));
  }
};

// Installed before any logger exists.
const bool kJournalInstalled = [] {
  LoggingSystem::setFactory([](const Logger::Category&, std::string_view, bool) {
    return std::make_shared<JournalLogHandler>();
  });
  // The returned value has no use of its own; it gives the constant an initializer, which runs the
  // installation during static initialization.
  return true;
}();

// The service side: records each operation as "service:<operation> ..." and
// lets a test call the host through the host's proxy.
class FakeService final : public XPCExtensionAPIProtocol {
 public:
  void loadPackage(Data packageData) override {
    auto package = ExtensionPackage::fromJSON(packageData);
    // A package that does not parse is written as "?", so a test waiting for a name fails on its
    // wait and not inside the service.
    Journal::shared().add("service:loadPackage " + (package ? package->manifest.name : "?"));
  }
  void callback(std::string id, std::optional<std::string> type, std::optional<Value> data,
                std::optional<std::string> mode, std::optional<Value> error) override {
    // Points into `data`, which lives until the end of the call. Data that is absent or not a
    // string is written as "-", so an event of type filter with text "ap" reads "filter ap once"
    // after its id.
    const std::string* text = data ? data->stringValue() : nullptr;
    Journal::shared().add("service:callback " + id + " " + type.value_or("-") + " " +
                          (text ? *text : "-") + " " + mode.value_or("-") +
                          (error ? " error" : ""));
  }
  void ping(PingReply reply) override {
    // Written before the reply goes out, so the entry is already there when the client gets its
    // pong.
    Journal::shared().add("service:ping");
    reply("pong");
  }
  void close() override { Journal::shared().add("service:close"); }
};

class FakeServiceDelegate final : public ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(Listener&,
                                 const std::shared_ptr<Connection>& connection) override {
    // Each connection gets its own FakeService, while all of them write to the one journal. The
    // exported object and the host proxy are both in place before `resume`, so the first message
    // finds them ready.
    connection->setExportedObject(
        std::make_shared<XPCExtensionAPIExport>(std::make_shared<FakeService>()));
    {
      // The lock covers the store because the test thread polls `host()` meanwhile. A later
      // connection replaces the proxy of an earlier one.
      std::lock_guard lock(mutex_);
      host_ = std::make_shared<XPCNimbrelAPIProxy>(connection->remoteObjectProxy());
    }
    connection->resume();
    return true;
  }
  // Null until a connection has been accepted, so tests wait for it. The returned copy keeps the
  // proxy alive for the caller.
  std::shared_ptr<XPCNimbrelAPIProxy> host() {
    std::lock_guard lock(mutex_);
    return host_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<XPCNimbrelAPIProxy> host_;
};

class RecordingView final : public NimbrelExtensionView {
 public:
  void showList(std::vector<ListItem> items, ListFilter filter) override {
    std::lock_guard lock(mutex_);
    lists.push_back(std::move(items));
    lastFilter = std::move(filter);
  }
  // Public like the fields it guards: a test that reads `lists` or `lastFilter` directly must take
  // it itself.
  std::mutex mutex_;
  std::vector<std::vector<ListItem>> lists;
  ListFilter lastFilter;
};

class NoAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override { return "Test"; }
};

std::filesystem::path resourceBundlePath() {
  // Without the variable the path is relative to the working directory, so the tests must then be
  // started from the source root.
  const char* source = std::getenv("NIMBREL_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : ".") /
         "NimbrelExtensions/Resources/NimbrelExtensions_NimbrelExtensions.bundle";
}

class HostClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.emplace("nimbrel-host-client-", "/tmp");
    ::setenv("NIMBREL_RUNTIME_DIR", runtime_->path().c_str(), 1);
    auto listening = listenOnServiceSocket("test.nimbrel.ExtensionHost");
    ASSERT_TRUE(listening) << listening.error().description();
    ListenerOptions options;
    options.idlePeriod.reset();
    listener_ = Listener::make(std::move(*listening), "fake-service", options);
    listener_->setDelegate(&delegate_);
    listener_->resume();
    Journal::shared().clear();
  }
  void TearDown() override {
    // The connection releases the exported object after the test's client is
    // gone; let that finish so its records do not land in the next test.
    EXPECT_TRUE(waitFor("info:Deinit [exported]"));
    listener_.reset();
    runtime_.reset();
    ::unsetenv("NIMBREL_RUNTIME_DIR");
  }

  // `prepare` registers namespaces before the client connects.
  std::shared_ptr<XPCExtensionAPIClient> makeClient(
      const std::function<void(NimbrelAPI&)>& prepare = {}) {
    XPCExtensionAPIClient::Options options;
    options.endpoint.hostBundleIdentifier = "test.nimbrel";  // nothing to launch: it listens
    auto bundle = Bundle::atPath(resourceBundlePath());
    EXPECT_TRUE(bundle);
    if (bundle) options.loader = PackageLoader(std::move(*bundle));
    auto api = std::make_shared<NimbrelAPI>(std::make_shared<NoAppManager>(), view_);
    if (prepare) prepare(*api);
    auto client = XPCExtensionAPIClient::make(api, std::move(options));
    EXPECT_TRUE(client) << (client ? "" : client.error().description());
    return client ? *client : nullptr;
  }

  // Runs the main queue while it waits, so work the client has put there can go on; a plain sleep
  // on this thread would hold it up. Gives false after ten seconds.
  static bool waitFor(const std::string& entry) {
    return runMainQueueUntil([&] { return Journal::shared().contains(entry); }, 10s);
  }

  std::optional<testing::ScratchDirectory> runtime_;
  // The listener is given a plain pointer to this delegate. Members are destroyed in reverse
  // order, so declaring the delegate first lets it outlive the listener.
  FakeServiceDelegate delegate_;
  std::unique_ptr<Listener> listener_;
  std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
};

TEST_F(HostClientTest, MakingLogsInitInitConnectAndDestroyingClosesThenLogs) {
  auto client = makeClient();
  ASSERT_NE(client, nullptr);
  // Compared with the whole journal and without a wait: the three entries must be written by the
  // time `makeClient` returns, in this order and with nothing between them.
  EXPECT_EQ(Journal::shared().entries(),
            (std::vector<std::string>{"info:Init", "info:Init [exported]", "info:Connect"}));
  EXPECT_FALSE(client->loadedExtensionPackage());

  // The close message crosses the socket and is recorded on another thread, so the test must wait
  // for it before taking its snapshot.
  client.reset();
  ASSERT_TRUE(waitFor("service:close"));
  auto entries = Journal::shared().entries();
  auto position = [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) - entries.begin();
  };
  EXPECT_LT(position("info:Disconnect"), position("info:Deinit"));
  // `position` gives the size of the journal for an entry that is missing. This check therefore
  // proves that Deinit is present, and with the check above that Disconnect is too.
  EXPECT_LT(position("info:Deinit"), static_cast<long>(entries.size()));
}

TEST_F(HostClientTest, PingDeliversPongOnTheMainQueueAfterItsDebugLine) {
  auto client = makeClient();
  std::optional<std::string> answer;
  // The checks sit inside the callback because they concern the moment it runs: the debug line
  // must already be in the journal by then.
  client->ping([&](const std::string& text) {
    EXPECT_TRUE(isMainThread());
    EXPECT_TRUE(Journal::shared().contains("debug:pong (main)"));
    answer = text;
  });
  // The callback writes to a local by reference, so the test stays here until it has run.
  ASSERT_TRUE(runMainQueueUntil([&] { return answer.has_value(); }, 10s));
  EXPECT_EQ(*answer, "pong");
}

TEST_F(HostClientTest, SuccessfulLoadCompletesStoresAndThenSends) {
  auto client = makeClient();
  bool completed = false;
  client->loadExamplePackage("list", [&](const ExtensionPackage& package) {
    EXPECT_EQ(package.manifest.name, "list");
    // The client must have stored the package before it calls the completion, so a completion may
    // rely on `loadedExtensionPackage`.
    ASSERT_TRUE(client->loadedExtensionPackage());
    EXPECT_EQ(client->loadedExtensionPackage()->manifest.name, "list");
    Journal::shared().add("completion");
    completed = true;
  });
  ASSERT_TRUE(waitFor("service:loadPackage list"));
  EXPECT_TRUE(completed);
  auto entries = Journal::shared().entries();
  auto completion = std::find(entries.begin(), entries.end(), "completion");
  auto sent = std::find(entries.begin(), entries.end(), "service:loadPackage list");
  // Both iterators point into the same snapshot. If "completion" were missing its iterator would
  // be the end, and the comparison would fail as it should.
  EXPECT_LT(completion, sent);
  // Compared by prefix, since the rest of the line holds the package's own description.
  EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                         [](const std::string& entry) {
                           return entry.starts_with("info:Loaded package: ExtensionPackage(");
                         }),
            entries.end());
}

TEST_F(HostClientTest, FailedLoadsAreLoggedReportedAndSendNothing) {
  auto client = makeClient();
  const std::filesystem::path missingDirectory = runtime_->file("no-such-package");
  std::filesystem::create_directory(missingDirectory);
  struct Case {
    const char* name;
    std::function<void(XPCExtensionAPIClient::ResultCompletion)> load;
  };
  const Case cases[] = {
      {"unknown example",
       [&](auto completion) {
         client->loadExamplePackageWithResult("no-such-example", completion);
       }},
      {"directory without package files",
       [&](auto completion) { client->loadPackage(missingDirectory, completion); }},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::optional<Result<ExtensionPackage>> outcome;
    testCase.load([&](Result<ExtensionPackage> result) { outcome = std::move(result); });
    ASSERT_TRUE(runMainQueueUntil([&] { return outcome.has_value(); }, 10s));
    ASSERT_FALSE(*outcome);
    EXPECT_TRUE(outcome->error().is<NimbrelError>());
  }
  // The Part's own form: the completion never runs.
  bool called = false;
  client->loadExamplePackage("no-such-example", [&](const ExtensionPackage&) { called = true; });
  // A ping round trip after the loads: anything they sent would be in first.
  bool ponged = false;
  client->ping([&](const std::string&) { ponged = true; });
  ASSERT_TRUE(runMainQueueUntil([&] { return ponged; }, 10s));
  EXPECT_FALSE(called);
  EXPECT_FALSE(client->loadedExtensionPackage());
  auto entries = Journal::shared().entries();
  EXPECT_EQ(std::count_if(
                entries.begin(), entries.end(),
                [](const std::string& entry) { return entry.starts_with("service:loadPackage"); }),
            0);
  EXPECT_TRUE(Journal::shared().contains("error:Invalid example package URLs"));
}

TEST_F(HostClientTest, ServiceCallsReachTheDispatcherAndFilterTextsComeBack) {
  // A failure made of a message and the system's reason.
  auto client = makeClient([](NimbrelAPI& api) {
    api.registerNamespace(
        {"desktop", {{"open", [](NamespaceRequest request) {
                        request.answer(NimbrelError(
                            NimbrelError::Underlying::both(
                                "Cannot open x", GenericError("GIO", 1, "No application")),
                            CallSite::current()));
                      }}}});
  });
  ASSERT_TRUE(runMainQueueUntil([&] { return delegate_.host() != nullptr; }, 10s));
  auto host = delegate_.host();

  struct Case {
    const char* name;
    std::string nameSpace;
    std::string method;
    Dictionary arguments;
    std::optional<Value> response;
    std::string failure;  // the failure text that crosses the link; empty for a success
  };
  Dictionary item;
  item.set("id", Value("a"));
  item.set("title", Value("Apple"));
  item.set("subtitle", Value("red"));
  Dictionary list;
  list.set("items", Value(Value::Array{Value(item)}));
  const Case cases[] = {
      {"list shown", "ui", "showList", list, Value(true), ""},
      {"unknown method", "ui", "nothing", Dictionary(), std::nullopt,
       R"(Unknown method ui.nothing: the namespace "ui" has no method "nothing")"},
      {"a failure keeps its reason", "desktop", "open", Dictionary(), std::nullopt,
       "Cannot open x: No application"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::mutex mutex;
    std::optional<Result<Value>> answer;
    Dictionary callbackInfo;
    callbackInfo.set("filter", Value(true));
    host->dispatchMessage(
        {testCase.nameSpace, testCase.method, testCase.arguments, "cb-1", callbackInfo},
        [&](Result<Value> result) {
          std::lock_guard lock(mutex);
          answer.emplace(std::move(result));
        });
    ASSERT_TRUE(runMainQueueUntil(
        [&] {
          std::lock_guard lock(mutex);
          return answer.has_value();
        },
        10s));
    std::lock_guard lock(mutex);
    EXPECT_EQ(!answer->ok(), !testCase.failure.empty());
    if (!testCase.failure.empty()) {
      EXPECT_EQ(answer->error().localizedDescription(), testCase.failure);
    } else {
      EXPECT_EQ(answer->value(), *testCase.response);
    }
  }

  ListFilter filter;
  {
    std::lock_guard lock(view_->mutex_);
    ASSERT_EQ(view_->lists.size(), 1u);
    EXPECT_EQ(view_->lists[0][0].title, "Apple");
    filter = view_->lastFilter;
  }
  filter("ap");
  EXPECT_TRUE(waitFor("service:callback cb-1 filter ap once"));
}

// The exported object alone, with a recording proxy: events of a released
// exported object are dropped.
class RecordingProxy final : public XPCExtensionAPIProtocol {
 public:
  void loadPackage(Data) override {}
  void callback(std::string id, std::optional<std::string>, std::optional<Value>,
                std::optional<std::string>, std::optional<Value>) override {
    ids.push_back(id);
  }
  void ping(PingReply) override {}
  void close() override {}
  std::vector<std::string> ids;
};

TEST(XPCNimbrelAPITest, EventsAfterTheExportedObjectIsGoneAreDropped) {
  auto view = std::make_shared<RecordingView>();
  auto api = std::make_shared<NimbrelAPI>(std::make_shared<NoAppManager>(), view);
  auto proxy = std::make_shared<RecordingProxy>();
  auto exported = std::make_shared<XPCNimbrelAPI>(api);
  exported->setXPCExtensionAPI(proxy);
  Dictionary list;
  list.set("items", Value(Value::Array{}));
  Dictionary callbackInfo;
  callbackInfo.set("filter", Value(true));
  exported->dispatchMessage({"ui", "showList", list, "cb-9", callbackInfo}, [](Result<Value>) {});
  ASSERT_TRUE(view->lastFilter);
  view->lastFilter("x");
  EXPECT_EQ(proxy->ids, (std::vector<std::string>{"cb-9"}));
  exported.reset();
  view->lastFilter("y");
  EXPECT_EQ(proxy->ids.size(), 1u);
}

}  // namespace
}  // namespace nimbrel
