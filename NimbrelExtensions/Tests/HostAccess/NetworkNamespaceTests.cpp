// The "network" namespace against a real HTTP server on the loopback,
// through the libcurl transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HTTP/CurlHTTPTransport.h"
#include "HTTPTestSupport/LoopbackHTTPServer.h"
#include "HostAccess/HostAccessNamespaces.h"
#include "HostAccessTestSupport.h"
#include "LogTestSupport/RecordEveryLogger.h"

namespace nimbrel {
namespace {

using testing::answerOf;
using testing::AnswerWaiter;
using testing::failureText;
using ::testing::HasSubstr;
using testing::LoopbackHTTPRequest;
using testing::LoopbackHTTPResponse;
using testing::LoopbackHTTPServer;

[[maybe_unused]] const bool kRecording = testing::recordEveryLogger();

constexpr std::size_t kCap = 1024;

class NetworkNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = LoopbackHTTPServer::start(
        [this](const LoopbackHTTPRequest& request) { return respond(request); });
    ASSERT_TRUE(started) << started.error().localizedDescription();
    server_ = std::move(*started);
    permissions_.network = {"127.0.0.1"};
    api_ = makeAPI();
  }

  std::unique_ptr<NimbrelAPI> makeAPI() {
    auto api = std::make_unique<NimbrelAPI>(std::make_shared<testing::NoAppManager>(),
                                            std::weak_ptr<NimbrelExtensionView>());
    NetworkLimits limits;
    limits.maximumResponseBytes = kCap;
    api->registerNamespace(networkNamespace(permissions_, makeCurlHTTPTransport(), limits));
    return api;
  }

  LoopbackHTTPResponse respond(const LoopbackHTTPRequest& request) {
    const std::string& target = request.target;
    LoopbackHTTPResponse response;
    const auto redirect = [&](int status, const std::string& reason, const std::string& to) {
      response.status = status;
      response.reason = reason;
      response.headers = {{"Location", to}};
    };
    if (target == "/ok") {
      response.body = "hello";
      response.headers = {{"X-One", "1"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
    } else if (target == "/missing") {
      response.status = 404;
      response.reason = "Not Found";
      response.body = "no such page";
    } else if (target == "/error") {
      response.status = 500;
      response.reason = "Internal Server Error";
    } else if (target == "/echo") {
      response.body =
          request.method + " " + request.body + " " + request.header("X-Token").value_or("-");
    } else if (target == "/big" || target == "/big-chunked") {
      response.body = std::string(kCap + 1, 'x');
      response.chunked = target == "/big-chunked";
    } else if (target == "/slow") {
      response.delay = std::chrono::seconds(15);
    } else if (target == "/r1") {
      redirect(301, "Moved Permanently", "/r2");
    } else if (target == "/r2") {
      redirect(302, "Found", server_->url("/r3"));
    } else if (target == "/r3") {
      response.body = "end";
    } else if (target == "/see-other") {
      redirect(303, "See Other", "/echo");
    } else if (target == "/loop") {
      redirect(302, "Found", "/loop");
    } else if (target == "/elsewhere") {
      redirect(302, "Found", "http://localhost:" + std::to_string(server_->port()) + "/ok");
    } else if (target == "/binary") {
      response.body = std::string("\xff\xfe\x00\x01", 4);
    } else {
      response.status = 400;
      response.reason = "Bad Request";
    }
    return response;
  }

  Result<Value> fetch(Dictionary arguments) {
    return answerOf(*api_, {"network", "fetch", std::move(arguments), "ID", {}});
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> seen;
    for (const auto& request : server_->requests()) seen.push_back(request.target);
    return seen;
  }

  ExtensionPermissions permissions_;
  std::unique_ptr<LoopbackHTTPServer> server_;
  std::unique_ptr<NimbrelAPI> api_;
};

const Value& field(const Result<Value>& answer, const char* key) {
  static const Value missing;
  const Value* value = answer ? answer.value().find(key) : nullptr;
  return value != nullptr ? *value : missing;
}

TEST_F(NetworkNamespaceTest, AnswersStatusTextHeadersAndBody) {
  struct Case {
    const char* path;
    int status;
    const char* statusText;
    const char* body;
  };
  for (const Case& row :
       {Case{"/ok", 200, "OK", "hello"}, Case{"/missing", 404, "Not Found", "no such page"},
        Case{"/error", 500, "Internal Server Error", ""}}) {
    SCOPED_TRACE(row.path);
    const Result<Value> answer = fetch({{"url", server_->url(row.path)}});
    ASSERT_TRUE(answer) << failureText(answer);
    EXPECT_EQ(field(answer, "status"), Value(row.status));
    EXPECT_EQ(field(answer, "statusText"), Value(row.statusText));
    EXPECT_EQ(field(answer, "body"), Value(row.body));
    EXPECT_EQ(field(answer, "url"), Value(server_->url(row.path)));
    EXPECT_EQ(field(answer, "redirected"), Value(false));
  }
  const Result<Value> ok = fetch({{"url", server_->url("/ok")}});
  const Value& headers = field(ok, "headers");
  ASSERT_NE(headers.find("x-one"), nullptr) << headers.description();
  EXPECT_EQ(*headers.find("x-one"), Value("1"));
  EXPECT_EQ(*headers.find("set-cookie"), Value("a=1, b=2"));
  EXPECT_EQ(*headers.find("content-length"), Value("5"));
}

TEST_F(NetworkNamespaceTest, SendsTheMethodHeadersAndBody) {
  const Result<Value> answer = fetch({{"url", server_->url("/echo")},
                                      {"method", "post"},
                                      {"headers", Dictionary{{"X-Token", "t1"}}},
                                      {"body", "some data"}});
  ASSERT_TRUE(answer) << failureText(answer);
  EXPECT_EQ(field(answer, "body"), Value("POST some data t1"));
}

TEST_F(NetworkNamespaceTest, ABodyThatIsNotUTF8ComesAsBytes) {
  const Result<Value> answer = fetch({{"url", server_->url("/binary")}});
  ASSERT_TRUE(answer) << failureText(answer);
  EXPECT_EQ(field(answer, "body"), Value(Data{0xff, 0xfe, 0x00, 0x01}));
}

TEST_F(NetworkNamespaceTest, FollowsRedirectsToListedHosts) {
  const Result<Value> answer = fetch({{"url", server_->url("/r1")}});
  ASSERT_TRUE(answer) << failureText(answer);
  EXPECT_EQ(field(answer, "body"), Value("end"));
  EXPECT_EQ(field(answer, "url"), Value(server_->url("/r3")));
  EXPECT_EQ(field(answer, "redirected"), Value(true));
  EXPECT_EQ(targets(), (std::vector<std::string>{"/r1", "/r2", "/r3"}));

  // 303 turns a POST into a GET without its body.
  const Result<Value> seeOther =
      fetch({{"url", server_->url("/see-other")}, {"method", "POST"}, {"body", "form"}});
  ASSERT_TRUE(seeOther) << failureText(seeOther);
  EXPECT_EQ(field(seeOther, "body"), Value("GET  -"));
}

TEST_F(NetworkNamespaceTest, LimitsFailWithTheirOwnText) {
  struct Case {
    const char* path;
    Dictionary options;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/big", {}, "is larger than the limit of 1024 bytes"},
      {"/big-chunked", {}, "is larger than the limit of 1024 bytes"},
      {"/slow",
       {{"timeoutMs", 300}},
       "timed out after 300 ms; give it longer with the option timeoutMs"},
      {"/loop", {}, "was redirected more than 10 times"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.path);
    Dictionary arguments = row.options;
    arguments.set("url", server_->url(row.path));
    const Result<Value> answer = fetch(arguments);
    ASSERT_FALSE(answer) << failureText(answer);
    EXPECT_THAT(failureText(answer), HasSubstr(row.expected));
  }
}

TEST_F(NetworkNamespaceTest, BadArgumentsAreRefusedBeforeSending) {
  struct Case {
    Dictionary arguments;
    const char* expected;
  };
  const std::string url = server_->url("/echo");
  const std::vector<Case> cases = {
      {{}, "network.fetch needs a string \"url\""},
      {{{"url", "not a url"}}, "Not a URL: not a url"},
      {{{"url", url}, {"method", "GET"}, {"body", "x"}}, "a GET request cannot have a body"},
      {{{"url", url}, {"headers", Dictionary{{"X-A", "1\r\nX-B: 2"}}}},
       "must not contain line breaks"},
      {{{"url", url}, {"headers", Dictionary{{"Host", "elsewhere"}}}}, "is set by the launcher"},
      {{{"url", url}, {"timeoutMs", 0}}, "timeoutMs must be a number of milliseconds"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.expected);
    const Result<Value> answer = fetch(row.arguments);
    EXPECT_THAT(failureText(answer), HasSubstr(row.expected));
  }
  EXPECT_TRUE(server_->requests().empty());
}

// Outside the "network" permission nothing is fetched, and the failure says
// which permission and which key to add.
TEST_F(NetworkNamespaceTest, CallsOutsideThePermissionAreRefused) {
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::string url;
    std::vector<std::string> expected;
    std::vector<std::string> fetched;
  };
  const std::vector<Case> cases = {
      {"http://localhost:" + port + "/ok",
       {"Network access to localhost is not permitted", "\"network\" permission",
        "add \"localhost\" to \"permissions.network\""},
       {}},
      {server_->url("/elsewhere"),
       {"The redirect from " + server_->url("/elsewhere") + " to http://localhost:" + port +
            "/ok is refused",
        "Network access to localhost is not permitted", "\"permissions.network\""},
       {"/elsewhere"}},
      {"ftp://127.0.0.1:" + port + "/ok", {"fetch supports only http and https URLs"}, {}},
      {"file:///etc/passwd", {"fetch supports only http and https URLs"}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.url);
    const auto before = server_->requests().size();
    const Result<Value> answer = fetch({{"url", row.url}});
    ASSERT_FALSE(answer) << failureText(answer);
    for (const auto& text : row.expected) EXPECT_THAT(failureText(answer), HasSubstr(text));
    std::vector<std::string> fetched;
    const auto requests = server_->requests();
    for (auto at = before; at < requests.size(); ++at) fetched.push_back(requests[at].target);
    EXPECT_EQ(fetched, row.fetched);
  }
}

TEST_F(NetworkNamespaceTest, WildcardPatternsCoverSubdomainsOnly) {
  permissions_.network = {"*.example.org"};
  auto api = makeAPI();
  for (const char* host : {"example.org", "example.org.evil.test", "badexample.org"}) {
    SCOPED_TRACE(host);
    const Result<Value> answer = answerOf(
        *api, {"network", "fetch", {{"url", std::string("http://") + host + "/"}}, "ID", {}});
    EXPECT_THAT(failureText(answer), HasSubstr("is not permitted"));
  }
  EXPECT_TRUE(checkNetworkAccess(permissions_, *URL::parse("https://api.example.org/x")));
  EXPECT_TRUE(checkNetworkAccess(permissions_, *URL::parse("https://a.b.EXAMPLE.org/x")));
}

// A slow request waits on no thread of the dispatcher: other calls of the
// same connection answer meanwhile. When the extension's dispatcher goes, the
// request is cancelled: the server sees the client hang up.
TEST_F(NetworkNamespaceTest, ASlowRequestBlocksNothingAndEndsWithTheExtension) {
  AnswerWaiter slow;
  api_->dispatchMessage({"network", "fetch", {{"url", server_->url("/slow")}}, "ID", {}}, nullptr,
                        slow.completion());
  const Result<Value> pinged = answerOf(*api_, {"debug", "ping", {}, "ID2", {}});
  EXPECT_EQ(pinged.value(), Value(true));
  EXPECT_FALSE(slow.answered());

  // Let the request reach the server before the extension goes.
  ASSERT_TRUE(server_->waitForRequests(1, std::chrono::seconds(10)));
  ASSERT_EQ(targets(), std::vector<std::string>{"/slow"});
  api_.reset();
  EXPECT_TRUE(server_->waitForAbandoned(1, std::chrono::seconds(10)));
  const Result<Value> answer = slow.wait();
  EXPECT_THAT(failureText(answer), HasSubstr("was cancelled: the extension ended"));
}

// The dispatcher may outlive the extension's link: its end calls off what
// is still running, and the namespace serves the next extension as before.
TEST_F(NetworkNamespaceTest, TheEndOfTheExtensionCancelsItsRequests) {
  NetworkLimits limits;
  auto network = makeNetworkNamespace(permissions_, makeCurlHTTPTransport(), limits);
  NimbrelAPI api(std::make_shared<testing::NoAppManager>(), {});
  api.onExtensionEnded(network.cancelRequests);
  api.registerNamespace(std::move(network.space));
  AnswerWaiter slow;
  api.dispatchMessage({"network", "fetch", {{"url", server_->url("/slow")}}, "ID", {}}, nullptr,
                      slow.completion());
  ASSERT_TRUE(server_->waitForRequests(1, std::chrono::seconds(10)));
  api.extensionEnded();
  EXPECT_TRUE(server_->waitForAbandoned(1, std::chrono::seconds(10)));
  EXPECT_THAT(failureText(slow.wait()), HasSubstr("was cancelled: the extension ended"));
  const Result<Value> next =
      answerOf(api, {"network", "fetch", {{"url", server_->url("/ok")}}, "ID", {}});
  EXPECT_EQ(field(next, "body"), Value("hello"));
}

TEST_F(NetworkNamespaceTest, EachRequestIsLoggedAsACurlCommandWithoutSecrets) {
  const Result<Value> answer =
      fetch({{"url", server_->url("/echo")},
             {"method", "PUT"},
             {"headers", Dictionary{{"Authorization", "Bearer sekrit-token"},
                                    {"Cookie", "session=sekrit-cookie"},
                                    {"X-Token", "visible"}}},
             {"body", "sekrit-body"}});
  ASSERT_TRUE(answer) << failureText(answer);
  bool logged = false;
  for (const auto& record : testing::everyLoggerRecorder()->records()) {
    EXPECT_THAT(record.message, ::testing::Not(HasSubstr("sekrit")));
    if (record.message.find("curl --location --request PUT '" + server_->url("/echo") + "'") !=
        std::string::npos) {
      logged = true;
      EXPECT_EQ(record.level, Logger::Level::debug);
      EXPECT_THAT(record.message, HasSubstr("-H 'Authorization: <redacted>'"));
      EXPECT_THAT(record.message, HasSubstr("-H 'X-Token: visible'"));
    }
  }
  EXPECT_TRUE(logged);
  // The server got the real values.
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0].header("Authorization"), "Bearer sekrit-token");
}

TEST(LoggedCURLCommandTest, RedactsAPasswordInTheURL) {
  URLRequest request(*URL::parse("https://me:hunter2@api.example.com/x"));
  request.httpMethod = "GET";
  EXPECT_EQ(loggedCURLCommand(request),
            "curl --location --request GET 'https://me:REDACTED@api.example.com/x'");
}

}  // namespace
}  // namespace nimbrel
