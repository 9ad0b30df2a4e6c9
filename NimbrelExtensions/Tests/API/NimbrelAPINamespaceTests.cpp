/*
 * Checks how NimbrelAPI routes a message by its namespace and how a list with an action reports
 * the choice. Messages go in through `dispatchMessage`, and the results are read from vectors the
 * callbacks fill. The checks follow the dispatch directly, with no queue to run, so they need the
 * answers to arrive synchronously.
 */
#include <gtest/gtest.h>

#include <memory>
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
  void showList(std::vector<ListItem> items, ListFilter) override { plain.push_back(items); }
  // The plain and the action form fill separate vectors, so a test can tell which one the
  // dispatcher chose.
  void showListWithAction(std::vector<ListItem> items, ListFilter, ListAction chosen) override {
    withAction.push_back(items);
    action = std::move(chosen);
  }
  std::vector<std::vector<ListItem>> plain, withAction;
  ListAction action;
};

TEST(NimbrelAPINamespaceTest, AnAddedNamespaceAnswersItsMessages) {
  NimbrelAPI api(std::make_shared<NoAppManager>(), {});
  std::vector<std::string> seen;
  api.setNamespaceHandler("clipboard", [&](std::string_view method, const Dictionary& arguments,
                                           const NimbrelAPI::Completion& completion) {
    seen.push_back(std::string(method) + " " + Value(arguments).description());
    completion(Value(true));
  });
  std::vector<Result<Value>> answers;
  api.dispatchMessage("clipboard", "copy", Dictionary{{"text", "hi"}}, nullptr, {},
                      [&](Result<Value> answer) { answers.push_back(std::move(answer)); });
  // No handler is set for this namespace, so the second answer is a failure and `seen` keeps its
  // single entry.
  api.dispatchMessage("workspace", "open", {}, nullptr, {},
                      [&](Result<Value> answer) { answers.push_back(std::move(answer)); });

  EXPECT_EQ(seen, std::vector<std::string>{R"(copy ["text": "hi"])"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].value(), Value(true));
  ASSERT_FALSE(answers[1].ok());
  EXPECT_EQ(answers[1].error().localizedDescription(), "Unknown namespace: workspace");
}

TEST(NimbrelAPINamespaceTest, ABuiltInNamespaceCannotBeReplaced) {
  NimbrelAPI api(std::make_shared<NoAppManager>(), {});
  // EXPECT_DEATH runs the call in a child process, so the abort does not end the test run; the
  // text is matched against the child's stderr.
  EXPECT_DEATH(api.setNamespaceHandler("ui", nullptr), "cannot be replaced");
}

TEST(NimbrelAPINamespaceTest, AListWithAnActionReportsTheChosenItemOnce) {
  auto view = std::make_shared<ChoosingView>();
  NimbrelAPI api(std::make_shared<NoAppManager>(), view);
  const Dictionary row{{"id", "l"}, {"title", "Lemon"}, {"subtitle", "sour"}};
  const Dictionary arguments{{"items", Value(std::vector<Value>{Value(row)})}};
  std::vector<Result<CallbackParameters>> events;
  auto callback = [&](Result<CallbackParameters> event) { events.push_back(std::move(event)); };
  auto ignore = [](Result<Value>) {};

  api.dispatchMessage("ui", "showList", arguments, callback, {}, ignore);
  // The arguments are the same as before; the "action" key in `callbackInfo` selects the form with
  // an action.
  api.dispatchMessage("ui", "showList", arguments, callback, Dictionary{{"action", true}}, ignore);
  EXPECT_EQ(view->plain.size(), 1u);
  ASSERT_EQ(view->withAction.size(), 1u);
  ASSERT_TRUE(view->action);

  // Choosing Lemon must send back the full row, with id, title and subtitle, as the event's data.
  view->action(view->withAction[0][0]);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].ok());
  EXPECT_EQ(events[0]->type, "action");
  EXPECT_EQ(events[0]->mode, CallbackMode::once);
  EXPECT_EQ(events[0]->data, Value(row));
}

}  // namespace
}  // namespace nimbrel
