/*
 * Lets a test play the extension's side of a search while the code under test runs on other
 * threads. The connector handed to that code records a FakeExtension per connect and returns a
 * link to it; the test fetches the same object with waitForStart and drives it. What comes back is
 * collected in vectors under a mutex, and each wait blocks on a condition variable until enough
 * has arrived. AnswerLog does the same for query callbacks.
 */
#pragma once

// A scripted extension host for search sessions: each connect makes a
// `FakeExtension` whose lists the test shows and whose received filter texts
// and chosen items the test reads; nothing runs unless the test says so.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Search/SearchLink.h"

namespace nimbrel::testing {

// Upper bound for each wait, not a delay: a wait returns as soon as its condition holds. When time
// runs out it returns what there is, so a test fails on its expectation instead of hanging.
inline constexpr std::chrono::seconds kPatience{20};

class FakeExtension {
 public:
  FakeExtension(std::weak_ptr<NimbrelExtensionView> view, SearchLinkEvents events)
      : view_(std::move(view)), events_(std::move(events)) {}

  // Shows `items` as the extension's list: with a filter handler unless
  // `filtering` is host, and an action handler.
  void show(std::vector<ListItem> items, std::optional<ListFiltering> filtering = std::nullopt,
            std::optional<std::string> error = std::nullopt) {
    ListPresentation presentation;
    presentation.list = List(std::move(items));
    presentation.list.filtering = filtering;
    presentation.list.error = std::move(error);
    // An unset filtering also differs from host, so the default call installs the filter handler.
    if (filtering != ListFiltering::host) {
      // The handlers hold a plain pointer to this fake, so it has to outlive any call the view
      // makes to them.
      presentation.filter = [this](const std::string& text) { record(texts_, text); };
    }
    presentation.action = [this](const ListItem& item, const std::string& actionID) {
      record(actions_, item.id + "/" + actionID);
    };
    // The view is held weakly; once its owner has dropped it, showing a list does nothing.
    if (auto view = view_.lock()) view->present(std::move(presentation));
  }
  // Only reports the event. The ended flag is set by the link's destructor, so waitForEnd tells
  // whether the session let go of its link.
  void gone(const std::string& why) { events_.gone(why); }
  void idle(std::int64_t callbacks) { events_.idle(callbacks); }

  // Waits until the extension has received `count` filter texts (or chosen
  // items) and returns them all.
  std::vector<std::string> waitForTexts(std::size_t count) { return wait(texts_, count); }
  std::vector<std::string> waitForActions(std::size_t count) { return wait(actions_, count); }
  std::vector<std::string> texts() {
    const std::lock_guard lock(mutex_);
    return texts_;
  }
  void end() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  bool waitForEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return ended_; });
  }

 private:
  void record(std::vector<std::string>& into, const std::string& text) {
    const std::lock_guard lock(mutex_);
    into.push_back(text);
    changed_.notify_all();
  }
  // The count is a total since the start, not the number of new entries: after one text, waiting
  // for 2 needs just one more. The copy is made under the lock.
  std::vector<std::string> wait(std::vector<std::string>& from, std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return from.size() >= count; });
    return from;
  }

  std::weak_ptr<NimbrelExtensionView> view_;
  SearchLinkEvents events_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  std::vector<std::string> actions_;
  bool ended_ = false;
};

class FakeSearchHost {
 public:
  SearchConnector connector() {
    return [this](const SearchableExtension& extension, std::weak_ptr<NimbrelExtensionView> view,
                  SearchLinkEvents events) -> Result<std::unique_ptr<SearchLink>> {
      auto made = std::make_shared<FakeExtension>(std::move(view), std::move(events));
      {
        // Recorded before the link is returned, so a waiting test may get the fake, and show a
        // list, while the connect call is still finishing.
        const std::lock_guard lock(mutex_);
        connects_[extension.name].push_back(made);
        changed_.notify_all();
      }
      return std::unique_ptr<SearchLink>(std::make_unique<Link>(made));
    };
  }

  // The `index`th start (from 0) of extension `name`, once it happened.
  std::shared_ptr<FakeExtension> waitForStart(const std::string& name, std::size_t index = 0) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return connects_[name].size() > index; });
    // Null if that start never came. Index 1 needs two connects, so it means the first restart.
    return connects_[name].size() > index ? connects_[name][index] : nullptr;
  }
  std::size_t starts(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return connects_[name].size();
  }

 private:
  class Link final : public SearchLink {
   public:
    explicit Link(std::shared_ptr<FakeExtension> extension) : extension_(std::move(extension)) {}
    // Marks the end but does not destroy the fake, which the host's map still shares, so tests can
    // read it afterwards.
    ~Link() override { extension_->end(); }

   private:
    std::shared_ptr<FakeExtension> extension_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  // Entries are never removed, which keeps the start indexes stable across restarts.
  std::map<std::string, std::vector<std::shared_ptr<FakeExtension>>> connects_;
};

// Answers in the order they came, each under the label of its query.
class AnswerLog {
 public:
  // Items lemon and kiwi under the label "q" are logged as "q=lemon,kiwi", and an empty answer as
  // "q=". The callback points to this log, which must outlive every query given one.
  std::function<void(std::vector<ListItem>)> answer(std::string label) {
    return [this, label = std::move(label)](std::vector<ListItem> items) {
      std::string ids;
      for (const ListItem& item : items) ids += (ids.empty() ? "" : ",") + item.id;
      add(label + "=" + ids);
    };
  }
  void add(std::string entry) {
    const std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return entries_.size() >= count; });
    return entries_;
  }
  std::vector<std::string> entries() {
    const std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

inline std::vector<ListItem> fruits() {
  return {ListItem("apple", "Apple", "Crisp, red or green"),
          ListItem("banana", "Banana", "Yellow and soft"),
          ListItem("lemon", "Lemon", "Yellow and sour")};
}

}  // namespace nimbrel::testing
