// The broker over scripted extensions: merged answers, result ids, scopes,
// and extensions that come and go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "NimbrelExtensions/Tests/Search/FakeSearchHost.h"
#include "Search/SearchBroker.h"

namespace nimbrel {
namespace {

using testing::AnswerLog;
using ::testing::ElementsAre;
using testing::FakeSearchHost;
using namespace std::chrono_literals;

class SearchBrokerTest : public ::testing::Test {
 protected:
  void TearDown() override { broker_.reset(); }

  void makeBroker(std::chrono::milliseconds budget) {
    SearchBroker::Options options;
    options.budget = budget;
    broker_ = std::make_unique<SearchBroker>(
        [this] {
          const std::lock_guard lock(mutex_);
          return extensions_;
        },
        host_.connector(), options);
  }
  void setExtensions(std::vector<std::string> names) {
    const std::lock_guard lock(mutex_);
    extensions_.clear();
    for (auto& name : names) {
      SearchableExtension extension;
      extension.name = name;
      extension.packageDirectory = "/packages/" + name;
      extensions_.push_back(std::move(extension));
    }
  }
  std::function<void(std::vector<SearchResult>)> record(std::string label) {
    return [this, label = std::move(label)](std::vector<SearchResult> results) {
      std::string ids;
      for (const SearchResult& result : results) {
        ids += (ids.empty() ? "" : ",") +
               SearchBroker::resultID(result.extension.name, result.item.id);
      }
      log_.add(label + "=" + ids);
    };
  }
  // Starts `name` for a first search and shows `items` as its first list.
  void start(const std::string& name, std::vector<ListItem> items) {
    host_.waitForStart(name)->show(std::move(items));
  }

  FakeSearchHost host_;
  AnswerLog log_;
  std::mutex mutex_;
  std::vector<SearchableExtension> extensions_;
  std::unique_ptr<SearchBroker> broker_;
};

TEST_F(SearchBrokerTest, MergesTheExtensionsResultsInNameOrderEachNamingItsExtension) {
  setExtensions({"veg", "fruit"});
  makeBroker(60'000ms);
  broker_->search(std::nullopt, "", record("first"));
  start("veg", {ListItem("carrot", "Carrot", "Orange")});
  start("fruit", {ListItem("lemon", "Lemon", "Yellow"), ListItem("kiwi", "Kiwi", "Green")});
  EXPECT_THAT(log_.waitFor(1), ElementsAre("first=fruit/lemon,fruit/kiwi,veg/carrot"));

  ASSERT_TRUE(broker_->result("veg/carrot"));
  EXPECT_EQ(broker_->result("veg/carrot")->item.title, "Carrot");
  // Ids of no extension, of no item, and not ids at all find nothing.
  for (const char* unknown : {"meat/ham", "veg/ham", "carrot", "/carrot", ""}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(broker_->result(unknown));
  }
  // An item id may hold "/" itself: only the first one splits.
  EXPECT_EQ(SearchBroker::splitResultID("notes/2024/05"),
            (std::pair<std::string, std::string>("notes", "2024/05")));

  // An extension that is no longer installed is let go and found no more.
  setExtensions({"fruit"});
  broker_->search(std::nullopt, "", record("second"));
  EXPECT_TRUE(host_.waitForStart("veg")->waitForEnd());
  EXPECT_THAT(log_.waitFor(2).back(), "second=fruit/lemon,fruit/kiwi");
  EXPECT_FALSE(broker_->result("veg/carrot"));
  EXPECT_TRUE(broker_->extensions(std::string("veg")).empty());

  // Reinstalled (its package changed), an extension starts afresh.
  {
    const std::lock_guard lock(mutex_);
    extensions_.front().packageStamp += 1;
  }
  broker_->search(std::nullopt, "", record("third"));
  EXPECT_TRUE(host_.waitForStart("fruit")->waitForEnd());
  host_.waitForStart("fruit", 1)->show({ListItem("lime", "Lime", "Green")});
  EXPECT_THAT(log_.waitFor(3).back(), "third=fruit/lime");
}

TEST_F(SearchBrokerTest, ASlowExtensionNeverDelaysAnothersRunner) {
  setExtensions({"fast", "slow"});
  makeBroker(200ms);
  broker_->search(std::nullopt, "", record("warm"));
  start("fast", {ListItem("lemon", "Lemon", "Yellow and sour")});
  start("slow", {ListItem("pear", "Pear", "Green")});
  log_.waitFor(1);

  // The slow one takes the text and never answers; the fast one answers at
  // once, while the slow one's own query still waits for its budget.
  broker_->search(std::string("slow"), "sour", record("slow"));
  host_.waitForStart("slow")->waitForTexts(1);
  broker_->search(std::string("fast"), "sour", record("fast"));
  host_.waitForStart("fast")->waitForTexts(1);
  host_.waitForStart("fast")->show({ListItem("lemon", "Lemon", "Yellow and sour")});
  EXPECT_THAT(log_.waitFor(3),
              ElementsAre("warm=fast/lemon,slow/pear", "fast=fast/lemon", "slow="));

  // Merged, the slow one (still busy past its budget) is not waited for.
  broker_->search(std::nullopt, "sour", record("merged"));
  EXPECT_THAT(log_.waitFor(4).back(), "merged=fast/lemon");
}

TEST_F(SearchBrokerTest, ATextShorterThanAnExtensionWantsDoesNotReachIt) {
  {
    const std::lock_guard lock(mutex_);
    extensions_ = {{"short", "/packages/short", {}, {}, std::nullopt, {}, 0},
                   {"long", "/packages/long", {}, {}, 4u, {}, 0}};
  }
  makeBroker(60'000ms);
  broker_->search(std::nullopt, "äbc", record("three"));
  start("short", {ListItem("abc", "Abc", "")});
  host_.waitForStart("short")->waitForTexts(1);
  host_.waitForStart("short")->show({ListItem("abc", "Abc", "")});
  // Three letters (four bytes) are fewer than "long" wants.
  EXPECT_THAT(log_.waitFor(1), ElementsAre("three=short/abc"));
  EXPECT_EQ(host_.starts("long"), 0u);
}

}  // namespace
}  // namespace nimbrel
