/*
 * Exercises how NimbrelAPI finds a handler for a call and how answers and events come back: added
 * namespaces, calls that match none, the service's greeting, answers from the worker queue and a
 * chosen list item. Calls enter as ExtensionCall values through dispatchMessage. The helper
 * dispatched fits those answered during the call; the worker test dispatches by itself and waits.
 * The last test covers the text of ExtensionCall::signature, where sensitive values are replaced.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "API/NimbrelAPI.h"

namespace nimbrel {
namespace {

class NoAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override { return "Test"; }
};

// Keeps the action of the last list with one.
class ChoosingView final : public NimbrelExtensionView {
 public:
  // The two overrides tell the paths apart: a list whose callback info has no "action" arrives
  // here, one that has it in showListWithAction.
  void showList(std::vector<ListItem> items, ListFilter) override { plain.push_back(items); }
  void showListWithAction(std::vector<ListItem> items, ListFilter, ListAction chosen) override {
    withAction.push_back(items);
    action = std::move(chosen);
  }
  std::vector<std::vector<ListItem>> plain, withAction;
  ListAction action;
};

// Answers `call` on `api` and collects the answer.
Result<Value> dispatched(const NimbrelAPI& api, ExtensionCall call) {
  // The callback writes to this local, so the call has to be answered before dispatchMessage
  // returns.
  std::optional<Result<Value>> answer;
  api.dispatchMessage(std::move(call), nullptr,
                      [&](Result<Value> result) { answer.emplace(std::move(result)); });
  // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions returning void.
  // Without an answer the failure is recorded and an empty Value goes back to the caller.
  EXPECT_TRUE(answer.has_value());
  return answer ? std::move(*answer) : Result<Value>(Value());
}

TEST(NimbrelAPINamespaceTest, AnAddedNamespaceAnswersItsMessages) {
  NimbrelAPI api(std::make_shared<NoAppManager>(), {});
  std::vector<std::string> seen;
  // The handler gets the request by value and answers through it. What it notes, method and
  // arguments in one text, shows that both arrived as sent.
  api.registerNamespace({"clipboard", {{"copy", [&](NamespaceRequest request) {
                                          seen.push_back(request.call().method + " " +
                                                         Value(request.arguments()).description());
                                          request.answer(Value(true));
                                        }}}});
  const Result<Value> copied = dispatched(api, {"clipboard", "copy", {{"text", "hi"}}, "1", {}});
  EXPECT_EQ(seen, std::vector<std::string>{R"(copy ["text": "hi"])"});
  EXPECT_EQ(copied.value(), Value(true));
}

// One text for a call nobody can place, whichever namespace it names, the
// built-in ones and the added ones alike.
TEST(NimbrelAPINamespaceTest, UnknownNamespacesAndMethodsFailWithOneText) {
  NimbrelAPI api(std::make_shared<NoAppManager>(), {});
  api.registerNamespace(
      {"clipboard", {{"copy", [](NamespaceRequest request) { request.answer(Value(true)); }}}});
  struct Case {
    const char* nameSpace;
    const char* method;
    const char* text;
  };
  // Names match by exact case, so "Clipboard" is not the registered "clipboard". debug.showList
  // borrows a method that the "ui" namespace does have, and still fails with the same wording as a
  // method nobody has.
  for (
      const Case& c :
      {Case{"workspace", "open",
            R"(Unknown method workspace.open: the launcher has no namespace "workspace")"},
       Case{"Clipboard", "copy",
            R"(Unknown method Clipboard.copy: the launcher has no namespace "Clipboard")"},
       Case{"clipboard", "paste",
            R"(Unknown method clipboard.paste: the namespace "clipboard" has no method "paste")"},
       Case{"debug", "paste",
            R"(Unknown method debug.paste: the namespace "debug" has no method "paste")"},
       Case{"debug", "showList",
            R"(Unknown method debug.showList: the namespace "debug" has no method "showList")"},
       Case{
           "extension", "paste",
           R"(Unknown method extension.paste: the namespace "extension" has no method "paste")"}}) {
    SCOPED_TRACE(std::string(c.nameSpace) + "." + c.method);
    const Result<Value> answer = dispatched(api, {c.nameSpace, c.method, {}, "1", {}});
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().is<NimbrelError>());
    EXPECT_EQ(answer.error().localizedDescription(), c.text);
  }
}

// The service's greeting reaches the host app's handler and is answered
// with the host app's version, which the service reads back; a host app
// without a handler answers without one.
TEST(NimbrelAPINamespaceTest, TheServicesGreetingIsAnsweredWithTheHostVersion) {
  const ServiceGreeting sent{"0.0.1", 42, "kill 42"};
  NimbrelAPI quiet(std::make_shared<NoAppManager>(), {});
  // The call still succeeds without a handler, as value() needs a result here; there is just no
  // version to read from it.
  EXPECT_EQ(ServiceGreeting::answeredVersion(dispatched(quiet, sent.call()).value()), std::nullopt);

  NimbrelAPI api(std::make_shared<NoAppManager>(), {});
  std::vector<ServiceGreeting> received;
  api.setServiceGreetingHandler(
      "1.2.3", [&](const ServiceGreeting& greeting) { received.push_back(greeting); });
  const Result<Value> answer = dispatched(api, sent.call());
  EXPECT_EQ(received, std::vector<ServiceGreeting>{sent});
  EXPECT_EQ(ServiceGreeting::answeredVersion(answer.value()), "1.2.3");
  // An answer of another shape, here a bare true, reads as no version.
  EXPECT_EQ(ServiceGreeting::answeredVersion(Value(true)), std::nullopt);
}

TEST(NimbrelAPINamespaceTest, ANamespaceCannotBeRegisteredTwice) {
  NimbrelAPI api(std::make_shared<NoAppManager>(), {});
  // EXPECT_DEATH runs its statement in a child process, so the registration that dies there leaves
  // this api as it was. "ui" is taken without any test having registered it.
  EXPECT_DEATH(api.registerNamespace({"ui", {}}), "cannot be replaced");
  // An empty method table is enough to claim the name.
  api.registerNamespace({"clipboard", {}});
  EXPECT_DEATH(api.registerNamespace({"clipboard", {}}), "cannot be replaced");
}

// A handler may keep its request and answer later, from another thread:
// work handed to the worker queue answers from there.
TEST(NimbrelAPINamespaceTest, AHandlerMayAnswerLaterFromTheWorkerQueue) {
  DispatchQueue worker("test.worker");
  NimbrelAPI api(std::make_shared<NoAppManager>(), {}, worker);
  std::mutex mutex;
  std::condition_variable changed;
  // Holds the work back on the worker until the test has seen that no answer is there yet. Guarded
  // by mutex, as is answer.
  bool release = false;
  api.registerNamespace({"slow", {{"wait", [&](NamespaceRequest request) {
                                     std::move(request).answerFromWorker([&]() -> Result<Value> {
                                       // Waiting gives the mutex up, so the test thread can take
                                       // it below while the work is blocked here.
                                       std::unique_lock lock(mutex);
                                       changed.wait(lock, [&] { return release; });
                                       // Records whether the work runs on the worker queue; the
                                       // last check of the test expects true.
                                       return Value(worker.isCurrent());
                                     });
                                   }}}});
  std::optional<Result<Value>> answer;
  api.dispatchMessage({"slow", "wait", {}, "1", {}}, nullptr, [&](Result<Value> result) {
    // The same mutex the work locked. That is possible because the work's own lock ended when it
    // returned its result, before there was anything to answer with.
    std::lock_guard lock(mutex);
    answer.emplace(std::move(result));
    changed.notify_all();
  });
  // While this lock is held and release is false, the work cannot finish, so the check on the next
  // line does not depend on timing.
  std::unique_lock lock(mutex);
  EXPECT_FALSE(answer.has_value()) << "answered before the work ran";
  release = true;
  // One condition variable serves both directions, the worker waiting for release and the test
  // waiting for answer, so each wait checks its own predicate.
  changed.notify_all();
  // Gives the mutex up while it sleeps, which the worker needs to go on. After ten seconds without
  // an answer it returns false, so the test fails and does not hang at this point.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
  EXPECT_EQ(answer->value(), Value(true));
}

TEST(NimbrelAPINamespaceTest, AListWithAnActionReportsTheChosenItemOnce) {
  auto view = std::make_shared<ChoosingView>();
  NimbrelAPI api(std::make_shared<NoAppManager>(), view);
  const Dictionary row{{"id", "l"}, {"title", "Lemon"}, {"subtitle", "sour"}};
  const Dictionary arguments{{"items", Value(std::vector<Value>{Value(row)})}};
  std::vector<Result<CallbackParameters>> events;
  auto callback = [&](Result<CallbackParameters> event) { events.push_back(std::move(event)); };
  auto ignore = [](Result<Value>) {};

  api.dispatchMessage({"ui", "showList", arguments, "1", {}}, callback, ignore);
  // The same list again, now with "action" in the callback info: message 1 ends up in plain,
  // message 2 in withAction.
  api.dispatchMessage({"ui", "showList", arguments, "2", Dictionary{{"action", true}}}, callback,
                      ignore);
  EXPECT_EQ(view->plain.size(), 1u);
  ASSERT_EQ(view->withAction.size(), 1u);
  ASSERT_TRUE(view->action);

  // Chosen without an action id, so the event's data equals the row as sent, with no "action" key
  // added.
  view->action(view->withAction[0][0]);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].ok());
  EXPECT_EQ(events[0]->type, "action");
  EXPECT_EQ(events[0]->mode, CallbackMode::once);
  EXPECT_EQ(events[0]->data, Value(row));
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// What may be a secret never reaches a record or a failure text.
TEST(ExtensionCallSignatureTest, CredentialsAndRequestBodiesAreRedacted) {
  // The keys are in mixed case on purpose: AUTHORIZATION, cookie and Password are matched whatever
  // their case, and inside nested dictionaries too. X-A and user sit beside them to show that
  // neighbours are kept.
  const ExtensionCall call{
      "network",
      "fetch",
      {{"url", "https://api.example.com/"},
       {"headers", Dictionary{{"AUTHORIZATION", "Bearer t"}, {"cookie", "c=1"}, {"X-A", "1"}}},
       {"body", "s3cret"},
       {"login", Dictionary{{"user", "ada"}, {"Password", "hunter2"}}}},
      "ID",
      {}};
  // Only the values are replaced. Keys and their order stay, so the text still tells which fields
  // a call carried.
  EXPECT_EQ(call.signature(),
            R"(network.fetch(["url": "https://api.example.com/", "headers": ["AUTHORIZATION": )"
            R"("<redacted>", "cookie": "<redacted>", "X-A": "1"], "body": "<redacted>", )"
            R"("login": ["user": "ada", "Password": "<redacted>"]]))");
  const ExtensionCall plain{"debug", "ping", {{"count", 3}}, "ID", {}};
  EXPECT_EQ(plain.signature(), R"(debug.ping(["count": 3]))");
}

}  // namespace
}  // namespace nimbrel
