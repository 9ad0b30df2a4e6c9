// A search session against a scripted extension host: which texts reach the
// extension, and which answer each query gets, in which order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "NimbrelExtensions/Tests/Search/FakeSearchHost.h"
#include "Search/ExtensionSearchSession.h"

namespace nimbrel {
namespace {

using testing::AnswerLog;
using ::testing::ElementsAre;
using testing::FakeExtension;
using testing::FakeSearchHost;
using testing::fruits;
using namespace std::chrono_literals;

// Long enough that no answer in these tests comes from the budget unless
// the test means it to.
constexpr auto kNoBudget = std::chrono::milliseconds(60'000);

class ExtensionSearchSessionTest : public ::testing::Test {
 protected:
  // Every session ends, with its last answers given, before the fakes and
  // logs it answers into go.
  void TearDown() override {
    for (const auto& session : sessions_) {
      session->end();
      session->waitForQueue();
    }
  }

  std::shared_ptr<ExtensionSearchSession> makeSession(
      std::chrono::milliseconds budget = kNoBudget) {
    SearchableExtension extension;
    extension.name = "fruit";
    extension.packageDirectory = "/packages/fruit";
    return keep(ExtensionSearchSession::make(
        extension, host_.connector(), budget,
        [this](const ItemAction& action, const std::string& directory) -> Result<void> {
          builtIn_.add(action.id + ":" + action.copy.value_or("") + "@" + directory);
          return success();
        }));
  }
  std::shared_ptr<ExtensionSearchSession> keep(std::shared_ptr<ExtensionSearchSession> session) {
    sessions_.push_back(session);
    return session;
  }

  // A session whose extension has started and shown its first list.
  std::shared_ptr<FakeExtension> started(ExtensionSearchSession& session) {
    session.query("", log.answer("start"));
    auto extension = host_.waitForStart("fruit");
    extension->show(fruits());
    log.waitFor(1);
    return extension;
  }

  // A started session whose extension shows, for "sour", a lemon with two
  // actions: "squeeze" (the default, for the extension) and "copy" (the
  // host's).
  std::shared_ptr<FakeExtension> showingLemonForSour(ExtensionSearchSession& session);

  FakeSearchHost host_;
  AnswerLog builtIn_;
  AnswerLog log;
  std::vector<std::shared_ptr<ExtensionSearchSession>> sessions_;
};

TEST_F(ExtensionSearchSessionTest, AQueryIsAnsweredWithTheListShownForItsText) {
  auto session = makeSession();
  session->query("sour", log.answer("sour"));
  auto extension = host_.waitForStart("fruit");
  // The text goes to the extension once its first list takes one.
  extension->show(fruits());
  EXPECT_THAT(extension->waitForTexts(1), ElementsAre("sour"));
  EXPECT_TRUE(log.entries().empty());
  extension->show({ListItem("lemon", "Lemon", "Yellow and sour")});
  EXPECT_THAT(log.waitFor(1), ElementsAre("sour=lemon"));
  // Asked again, the shown list answers without the extension.
  session->query("sour", log.answer("again"));
  EXPECT_THAT(log.waitFor(2), ElementsAre("sour=lemon", "again=lemon"));
  EXPECT_THAT(extension->texts(), ElementsAre("sour"));
}

TEST_F(ExtensionSearchSessionTest, OnlyTheNewestTextReachesTheExtension) {
  auto session = makeSession();
  auto extension = started(*session);
  session->query("s", log.answer("s"));
  EXPECT_THAT(extension->waitForTexts(1), ElementsAre("s"));
  // While "s" is with the extension, "so" and then "sou" come: each newer
  // query supersedes the one before, which gets the latest list at once.
  session->query("so", log.answer("so"));
  session->query("sou", log.answer("sou"));
  EXPECT_THAT(log.waitFor(3), ElementsAre("start=apple,banana,lemon", "s=apple,banana,lemon",
                                          "so=apple,banana,lemon"));
  extension->show({ListItem("lemon", "Lemon", "Yellow and sour"),
                   ListItem("banana", "Banana", "Yellow and soft")});
  // "so" never reaches the extension.
  EXPECT_THAT(extension->waitForTexts(2), ElementsAre("s", "sou"));
  extension->show({ListItem("lemon", "Lemon", "Yellow and sour")});
  EXPECT_THAT(log.waitFor(4).back(), "sou=lemon");
}

TEST_F(ExtensionSearchSessionTest, TwoDesktopsAskingForOneTextBothGetItsList) {
  auto session = makeSession();
  auto extension = started(*session);
  session->query("sour", log.answer("shell"));
  session->query("sour", log.answer("runner"));
  EXPECT_THAT(extension->waitForTexts(1), ElementsAre("sour"));
  extension->show({ListItem("lemon", "Lemon", "Yellow and sour")});
  EXPECT_THAT(log.waitFor(3),
              ElementsAre("start=apple,banana,lemon", "shell=lemon", "runner=lemon"));
  EXPECT_THAT(extension->texts(), ElementsAre("sour"));
}

TEST_F(ExtensionSearchSessionTest, ASlowExtensionIsAnsweredAtTheBudgetAndThenNotWaitedFor) {
  auto session = makeSession(50ms);
  auto extension = started(*session);
  session->query("sour", log.answer("sour"));
  EXPECT_THAT(extension->waitForTexts(1), ElementsAre("sour"));
  // The extension says nothing: the budget answers, with nothing.
  EXPECT_THAT(log.waitFor(2).back(), "sour=");
  // Still busy with "sour": the next query does not wait for it.
  session->query("sweet", log.answer("sweet"));
  EXPECT_THAT(log.waitFor(3).back(), "sweet=");
  // Once it shows the list for "sour", the newest text goes to it.
  extension->show({ListItem("lemon", "Lemon", "Yellow and sour")});
  EXPECT_THAT(extension->waitForTexts(2), ElementsAre("sour", "sweet"));
  extension->show({ListItem("apple", "Apple", "Sweet")});
  session->query("sweet", log.answer("later"));
  EXPECT_THAT(log.waitFor(4).back(), "later=apple");
}

// Lists that answer without the extension hearing the text, or that answer
// nothing.
TEST_F(ExtensionSearchSessionTest, ListsTheHostFiltersOrThatFailedAnswerAtOnce) {
  struct Case {
    const char* name;
    std::optional<ListFiltering> filtering;
    std::optional<std::string> error;
    const char* expected;
  };
  const Case cases[] = {
      {"host filters", ListFiltering::host, std::nullopt, "q=lemon"},
      {"filter threw", std::nullopt, "TypeError: boom", "q="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSearchHost host;
    AnswerLog answers;
    SearchableExtension extension{"fruit", "/packages/fruit", {}, {}, {}, {}, 0};
    auto session = ExtensionSearchSession::make(extension, host.connector(), kNoBudget, {});
    session->query("", answers.answer("start"));
    auto fake = host.waitForStart("fruit");
    fake->show(fruits(), c.filtering, c.error);
    answers.waitFor(1);
    session->query("lem", answers.answer("q"));
    EXPECT_EQ(answers.waitFor(2).back(), c.expected);
    EXPECT_TRUE(fake->texts().empty());
    session->end();
    session->waitForQueue();
  }
}

TEST_F(ExtensionSearchSessionTest, AGoneExtensionAnswersNothingAndStartsAgainOnTheNextQuery) {
  auto session = makeSession();
  auto extension = started(*session);
  session->query("sour", log.answer("sour"));
  extension->waitForTexts(1);
  extension->gone("the extension host stopped");
  EXPECT_THAT(log.waitFor(2).back(), "sour=");
  session->query("sour", log.answer("again"));
  auto second = host_.waitForStart("fruit", 1);
  ASSERT_NE(second, nullptr);
  second->show(fruits());
  EXPECT_THAT(second->waitForTexts(1), ElementsAre("sour"));
  // A list from the first link, late, counts for nothing.
  extension->show({ListItem("kiwi", "Kiwi", "stale")});
  second->show({ListItem("lemon", "Lemon", "Yellow and sour")});
  EXPECT_THAT(log.waitFor(3).back(), "again=lemon");
}

ListItem lemonWithActions() {
  ListItem lemon("lemon", "Lemon", "Yellow and sour");
  lemon.actions = {ItemAction{"squeeze", "Squeeze", {}, {}, {}, {}},
                   ItemAction{"copy", "Copy", {}, "Lemon", {}, {}}};
  return lemon;
}

std::shared_ptr<FakeExtension> ExtensionSearchSessionTest::showingLemonForSour(
    ExtensionSearchSession& session) {
  auto extension = started(session);
  session.query("sour", log.answer("sour"));
  extension->waitForTexts(1);
  extension->show({lemonWithActions()});
  log.waitFor(2);
  return extension;
}

std::future<bool> activation(ExtensionSearchSession& session, std::string itemID,
                             std::optional<std::string> actionID, std::string text) {
  auto promise = std::make_shared<std::promise<bool>>();
  session.activate(std::move(itemID), std::move(actionID), std::move(text),
                   [promise](bool done) { promise->set_value(done); });
  return promise->get_future();
}

TEST_F(ExtensionSearchSessionTest, ActivatingDoesTheItemsActionAndStartsAfreshAfterIt) {
  auto session = makeSession();
  auto extension = showingLemonForSour(*session);

  // The host does a copy action itself; the extension hears nothing.
  EXPECT_TRUE(activation(*session, "lemon", "copy", "sour").get());
  EXPECT_THAT(builtIn_.waitFor(1), ElementsAre("copy:Lemon@/packages/fruit"));
  // The default action goes to the extension.
  EXPECT_TRUE(activation(*session, "lemon", std::nullopt, "sour").get());
  EXPECT_THAT(extension->waitForActions(1), ElementsAre("lemon/squeeze"));
  // Unknown items and actions are not done.
  EXPECT_FALSE(activation(*session, "lemon", "peel", "sour").get());
  EXPECT_FALSE(activation(*session, "durian", std::nullopt, "").get());

  // Done with it (two callbacks: the text and the choice), the extension is
  // let go; the next query starts it again.
  extension->idle(2);
  EXPECT_TRUE(extension->waitForEnd());
  session->query("sour", log.answer("after"));
  EXPECT_NE(host_.waitForStart("fruit", 1), nullptr);
}

TEST_F(ExtensionSearchSessionTest, AnItemNoLongerShownIsLookedUpUnderItsTextAgain) {
  auto session = makeSession();
  auto extension = showingLemonForSour(*session);
  session->query("crisp", log.answer("crisp"));
  extension->waitForTexts(2);
  extension->show({ListItem("apple", "Apple", "Crisp")});
  log.waitFor(3);
  // Lemon was seen under "sour": that text is asked for again first.
  auto done = activation(*session, "lemon", std::nullopt, "");
  EXPECT_THAT(extension->waitForTexts(3), ElementsAre("sour", "crisp", "sour"));
  extension->show({lemonWithActions()});
  EXPECT_TRUE(done.get());
  EXPECT_THAT(extension->waitForActions(1), ElementsAre("lemon/squeeze"));
  ASSERT_TRUE(session->knownItem("apple"));
  EXPECT_EQ(session->knownItem("apple")->text, "crisp");
  EXPECT_FALSE(session->knownItem("durian"));
}

}  // namespace
}  // namespace nimbrel
