/*
 * Sends list calls through NimbrelAPI::dispatchMessage to a view that takes list state, and checks
 * what the view gets and what comes back. The fixture's dispatch parses the JSON, places the call
 * in the "ui" namespace and returns its answer; what callbacks report gathers in events. The view
 * only records, so the tests read its vectors afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/NimbrelAPI.h"
#include "JSON/JSONParser.h"

namespace nimbrel {
namespace {

class NoAppManager final : public NimbrelAppManager {
 public:
  std::string applicationName() const override { return "Test"; }
};

// Keeps what a view that knows list state was handed.
class PresentingView final : public NimbrelExtensionView {
 public:
  // Counted so that a test can show that a list handed to present did not arrive here as well.
  void showList(std::vector<ListItem>, ListFilter) override { ++plainLists; }
  void present(ListPresentation presentation) override {
    presented.push_back(std::move(presentation));
  }
  void updateList(List list) override { updated.push_back(std::move(list)); }
  int plainLists = 0;
  std::vector<ListPresentation> presented;
  std::vector<List> updated;
};

// Text that does not parse, or whose top level is not an object, gives an empty dictionary: a typo
// in a test's JSON shows up as a call without arguments.
Dictionary arguments(std::string_view json) {
  auto parsed = parseJSON(json);
  return parsed && parsed->dictionaryValue() != nullptr ? *parsed->dictionaryValue() : Dictionary();
}

class NimbrelAPIListTest : public ::testing::Test {
 protected:
  Result<Value> dispatch(std::string_view method, std::string_view json,
                         const Dictionary& callbackInfo = {}) {
    // Filled by reference from the answer callback, and value() throws if it is still empty, so
    // this helper suits only calls answered before dispatchMessage returns.
    std::optional<Result<Value>> answer;
    api.dispatchMessage(
        {"ui", std::string(method), arguments(json), "1", callbackInfo},
        [this](Result<CallbackParameters> event) { events.push_back(std::move(event)); },
        [&](Result<Value> result) { answer = std::move(result); });
    return answer.value();
  }
  // Must stay above api, whose initializer reads it: members are initialized in the order they are
  // declared.
  std::shared_ptr<PresentingView> view = std::make_shared<PresentingView>();
  NimbrelAPI api{std::make_shared<NoAppManager>(), view};
  // The callback reaches this through the fixture, so an event raised after dispatch has returned,
  // as by shown.action below, still lands here.
  std::vector<Result<CallbackParameters>> events;
};

TEST_F(NimbrelAPIListTest, AListWithStateReachesTheViewWhole) {
  ASSERT_TRUE(dispatch("showList",
                       R"({"items":[{"id":"a","title":"A","subtitle":"","icon":"x",)"
                       R"("actions":[{"id":"go","title":"Go","shortcut":"ctrl+g"}]},)"
                       R"({"id":"b","title":"B"}],"placeholder":"Find","isLoading":true})",
                       Dictionary{{"filter", true}, {"action", true}})
                  .ok());
  ASSERT_EQ(view->presented.size(), 1u);
  const ListPresentation& shown = view->presented[0];
  ASSERT_EQ(shown.list.items.size(), 1u);  // the item without a subtitle is skipped
  EXPECT_EQ(shown.list.items[0].icon, "x");
  EXPECT_EQ(shown.list.items[0].actions[0].shortcut, "ctrl+g");
  EXPECT_EQ(shown.list.placeholder, "Find");
  EXPECT_TRUE(shown.list.loading());
  EXPECT_TRUE(shown.filter);
  ASSERT_TRUE(shown.action);

  // The chosen item comes back whole, with the action's id.
  shown.action(shown.list.items[0], "go");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->type, "action");
  // The description writes dictionaries and arrays alike in square brackets. The action's id
  // follows the item's own fields under the key "action".
  EXPECT_EQ(events[0]->data->description(),
            R"(["id": "a", "title": "A", "subtitle": "", "icon": "x", "actions": [["id": "go", )"
            R"("title": "Go", "shortcut": "ctrl+g"]], "action": "go"])");
  EXPECT_EQ(view->plainLists, 0);
}

TEST_F(NimbrelAPIListTest, AListTheHostFiltersSendsNoFilterText) {
  ASSERT_TRUE(
      dispatch("showList", R"({"items":[],"filtering":"host"})", Dictionary{{"filter", true}})
          .ok());
  ASSERT_EQ(view->presented.size(), 1u);
  // The callback info did ask for a filter, but a list with filtering "host" reaches the view
  // without one.
  EXPECT_FALSE(view->presented[0].filter);
}

TEST_F(NimbrelAPIListTest, UpdateListReplacesTheItemsAndMalformedStateFails) {
  ASSERT_TRUE(dispatch("updateList", R"({"items":[{"id":"c","title":"C","subtitle":""}]})").ok());
  ASSERT_EQ(view->updated.size(), 1u);
  EXPECT_EQ(view->updated[0].items[0].id, "c");

  auto refused = dispatch("updateList", R"({"items":[],"isLoading":"yes"})");
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 matches only at the start, so this is a prefix check; the text goes on
  // with the call's arguments.
  EXPECT_EQ(refused.error().localizedDescription().rfind("Malformed items for ui.updateList(", 0),
            0u);
  EXPECT_FALSE(dispatch("showList", R"({"items":[],"filtering":"everywhere"})").ok());
  // Still the one list from the first call: neither refused call reached the view.
  EXPECT_EQ(view->updated.size(), 1u);
  EXPECT_TRUE(view->presented.empty());
}

}  // namespace
}  // namespace nimbrel
