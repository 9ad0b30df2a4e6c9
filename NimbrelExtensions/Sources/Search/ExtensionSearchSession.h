#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "API/ListModel.h"
#include "API/NimbrelExtensionView.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/Mutex.h"
#include "Foundation/Result.h"
#include "Search/SearchLink.h"
#include "Search/SearchableExtension.h"

namespace nimbrel {

// One extension as desktop search sees it: a filter text goes in, the items
// of the list the extension shows for it come out.
//
// The extension is started on the first query (through the connector) and
// kept running while searches go on. Each query's text is what a person
// would type into the extension's list; the extension sees one filter text
// at a time, and only the newest: a text that arrives while another is with
// the extension waits, replacing any text that was waiting before it. Every
// query is answered exactly once, at the latest when its budget has passed:
// - with the items of the list shown for its text, as soon as it shows
//   (narrowed by the host's fuzzy filter for a list the host filters or that
//   takes no filter text; nothing for a list carrying a filter's error);
// - with the latest list, when a newer query arrives before that;
// - with nothing, when the budget passes first, or the extension goes away
//   (its next query starts it again).
// An extension that has not answered the text it has for longer than the
// budget is not waited for: its queries are answered at once (with a
// matching list it showed before, else nothing) until it shows a list.
//
// Held by a `shared_ptr` (see `make`). Public operations may be called from
// any thread; state lives on the session's serial queue, where answers and
// completions are called.
class ExtensionSearchSession final : public std::enable_shared_from_this<ExtensionSearchSession> {
 public:
  using Answer = std::function<void(std::vector<ListItem> items)>;
  // Whether the item's action was done (or handed to the extension).
  using Done = std::function<void(bool performed)>;
  // Does an action the host does itself (copy, paste, open) for an item of
  // the extension in `packageDirectory`; any thread.
  using BuiltInAction =
      std::function<Result<void>(const ItemAction& action, const std::string& packageDirectory)>;

  static std::shared_ptr<ExtensionSearchSession> make(SearchableExtension extension,
                                                      SearchConnector connector,
                                                      std::chrono::milliseconds budget,
                                                      BuiltInAction builtInAction);
  ~ExtensionSearchSession();
  ExtensionSearchSession(const ExtensionSearchSession&) = delete;
  ExtensionSearchSession& operator=(const ExtensionSearchSession&) = delete;

  const SearchableExtension& extension() const { return extension_; }

  // Asks for the items matching `text` (see above).
  void query(std::string text, Answer answer);

  // Does the action `actionID` (the item's first when absent) of the item
  // `itemID` of the shown list; when the shown list lacks the item, asks for
  // `text` (empty: the text of the list it was last seen in) first and looks
  // again. A host action is done by the host; any
  // other goes to the extension, which is let go once it is done with it
  // (the next query starts it afresh on its search list). `done` says
  // whether the action was done: not for an unknown item or action, or an
  // extension that takes no action.
  void activate(std::string itemID, std::optional<std::string> actionID, std::string text,
                Done done);

  // An item of a list the extension showed lately, with the text that list
  // answered. Never waits for the queue.
  struct KnownItem {
    ListItem item;
    std::string text;
  };
  std::optional<KnownItem> knownItem(const std::string& itemID) const;
  // The actions beyond the default of the items the extension showed lately,
  // once per id, in the order first seen. Never waits for the queue.
  std::vector<ItemAction> knownActions() const;

  // Lets the extension go; queries waiting are answered with nothing. A
  // later query starts it again. Returns at once.
  void end();

  // Waits for the blocks queued on the session so far; from the session's
  // own queue (an answer), returns at once.
  void waitForQueue() const {
    if (!queue_.isCurrent()) queue_.sync([] {});
  }

 private:
  struct Passkey {};

 public:
  ExtensionSearchSession(Passkey, SearchableExtension extension, SearchConnector connector,
                         std::chrono::milliseconds budget, BuiltInAction builtInAction);

 private:
  class LinkView;
  struct Waiter {
    std::uint64_t id = 0;
    std::string text;
    Answer answer;
  };
  using Clock = std::chrono::steady_clock;

  // All below on the queue. `generation` tells the link an event comes from.
  void startLink();
  void linked(std::uint64_t generation, Result<std::unique_ptr<SearchLink>> link);
  void endLink(bool answerWaiters);
  void linkGone(std::uint64_t generation, const std::string& why);
  void linkIdle(std::uint64_t generation, std::int64_t callbacks);
  void shown(std::uint64_t generation, ListPresentation presentation);
  void updated(std::uint64_t generation, List list);
  void listChanged();
  void expire(std::uint64_t waiterID);
  void sendWantedText();
  void answer(Waiter& waiter, std::vector<ListItem> items);
  void answerAll(bool withCurrentItems);
  bool stuck() const;
  // The items of the shown list for `text`; nothing when no list shows, its
  // filter failed, or it answers another text and the extension filters.
  std::optional<std::vector<ListItem>> itemsFor(const std::string& text) const;
  // The items of the shown list whatever text it answers.
  std::vector<ListItem> latestItems(const std::string& text) const;
  void remember(const std::vector<ListItem>& items);
  void activateNow(std::string itemID, std::optional<std::string> actionID, std::string text,
                   Done done, bool mayAsk);

  const SearchableExtension extension_;
  const SearchConnector connector_;
  const std::chrono::milliseconds budget_;
  const BuiltInAction builtInAction_;
  DispatchQueue queue_;

  std::unique_ptr<SearchLink> link_;
  std::shared_ptr<LinkView> view_;
  std::uint64_t generation_ = 0;
  bool connecting_ = false;  // the connector is at work on a global queue
  bool starting_ = false;    // linked, first list not shown yet
  // Set after an extension action: the link ends once the extension is idle.
  bool retiring_ = false;
  std::int64_t callbacksSent_ = 0;

  std::optional<List> list_;
  bool listTakesText_ = false;
  std::string listText_;  // the text the shown list answers ("" at first)
  ListFilter filter_;
  ItemActionHandler action_;
  std::optional<std::string> sentText_;
  Clock::time_point sentAt_;
  std::optional<std::string> wantedText_;
  std::vector<Waiter> waiters_;
  std::uint64_t nextWaiterID_ = 1;
  // Read from any thread, so under its own lock rather than on the queue.
  mutable Mutex knownMutex_;
  std::unordered_map<std::string, KnownItem> known_ NIMBREL_GUARDED_BY(knownMutex_);
  std::vector<ItemAction> knownActions_ NIMBREL_GUARDED_BY(knownMutex_);
};

}  // namespace nimbrel
