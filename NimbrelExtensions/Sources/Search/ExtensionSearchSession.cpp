/*
 * Runs one extension's search list as a state machine on a serial queue: queries become waiters,
 * one text at a time goes to the extension, and each list that comes back is checked against the
 * waiters. `query` records the wanted text and starts a link when there is none; `shown` and
 * `updated` store the list, and `listChanged` answers waiters and then sends the next text. A
 * list's filter and action callbacks serve once between them, so using either takes both away
 * until another list is shown. Views and link events carry a generation number, by which those of
 * an ended link are told apart. Only the remembered items and actions are read off the queue,
 * under their own mutex.
 */
#include "Search/ExtensionSearchSession.h"

#include <algorithm>
#include <utility>

#include "API/ListFuzzyFilter.h"
#include "Dispatch/DispatchTime.h"
#include "ExtensionsLogging/ExtensionsCategory.h"

namespace nimbrel {
namespace {

constinit ExtensionsFileLogger logger;

// Items remembered for result lookups before the memory starts afresh.
constexpr std::size_t kKnownItemLimit = 5000;

// Extension names and failure texts are the user's own, not secrets.
Logger::MetadataValue publicText(std::string text) {
  return Logger::MetadataValue::publicValue(std::move(text));
}

// Matches come as indexes into `items`, so the copies are in the filter's order, not the list's.
std::vector<ListItem> fuzzyMatches(const std::vector<ListItem>& items, const std::string& text) {
  ListFuzzyFilter filter(items);
  std::vector<ListItem> matching;
  for (const ItemMatch& match : filter.filter(text)) matching.push_back(items[match.index]);
  return matching;
}

}  // namespace

// The view one link shows its lists in: hands them to the session's queue,
// naming the link, so a list of a link that has ended is dropped.
class ExtensionSearchSession::LinkView final : public NimbrelExtensionView {
 public:
  LinkView(std::weak_ptr<ExtensionSearchSession> session, DispatchQueue queue,
           std::uint64_t generation)
      : session_(std::move(session)), queue_(std::move(queue)), generation_(generation) {}

  // A list shown this way has no action handler, so `activateNow` can do only built-in actions on
  // its items.
  void showList(std::vector<ListItem> items, ListFilter filter) override {
    present({List{std::move(items)}, std::move(filter), nullptr});
  }
  void present(ListPresentation presentation) override {
    // The block holds the session weakly, so a list still queued does not keep a session alive
    // that nobody else wants.
    queue_.async([session = session_, generation = generation_,
                  presentation = std::move(presentation)]() mutable {
      if (auto self = session.lock()) self->shown(generation, std::move(presentation));
    });
  }
  void updateList(List list) override {
    queue_.async([session = session_, generation = generation_, list = std::move(list)]() mutable {
      if (auto self = session.lock()) self->updated(generation, std::move(list));
    });
  }

 private:
  std::weak_ptr<ExtensionSearchSession> session_;
  DispatchQueue queue_;
  std::uint64_t generation_;
};

// The constructor is public only for `make_shared`; its private `Passkey` leaves this as the way
// in, so a `shared_ptr` owns the session and `shared_from_this` works.
std::shared_ptr<ExtensionSearchSession> ExtensionSearchSession::make(
    SearchableExtension extension, SearchConnector connector, std::chrono::milliseconds budget,
    BuiltInAction builtInAction) {
  return std::make_shared<ExtensionSearchSession>(
      Passkey{}, std::move(extension), std::move(connector), budget, std::move(builtInAction));
}

ExtensionSearchSession::ExtensionSearchSession(Passkey, SearchableExtension extension,
                                               SearchConnector connector,
                                               std::chrono::milliseconds budget,
                                               BuiltInAction builtInAction)
    : extension_(std::move(extension)),
      connector_(std::move(connector)),
      budget_(budget),
      builtInAction_(std::move(builtInAction)),
      queue_("search." + extension_.name) {}

ExtensionSearchSession::~ExtensionSearchSession() {
  // Nobody can reach the session any more; its waiters still get an answer.
  for (Waiter& waiter : waiters_) {
    if (waiter.answer) waiter.answer({});
  }
}

void ExtensionSearchSession::query(std::string text, Answer answer) {
  queue_.async(
      [self = shared_from_this(), text = std::move(text), answer = std::move(answer)]() mutable {
        // Every older query for another text is superseded: it gets the latest
        // list now. One for the same text (another desktop asking) waits on.
        std::erase_if(self->waiters_, [&](Waiter& waiter) {
          // With "no" waiting, a query for "not" answers the "no" waiter here, while a second
          // query for "no" leaves it waiting and joins it.
          if (waiter.text == text) return false;
          self->answer(waiter, self->latestItems(waiter.text));
          return true;
        });

        if (auto items = self->itemsFor(text)) {
          answer(std::move(*items));
          return;
        }
        // A waiter here could only run out its budget, since the extension is already overdue with
        // an earlier text.
        if (self->stuck()) {
          // Not waited for; the text goes to the extension once it shows a list.
          self->wantedText_ = text;
          answer({});
          return;
        }
        const std::uint64_t id = self->nextWaiterID_++;
        self->waiters_.push_back({id, text, std::move(answer)});
        // The budget runs from here, so the time spent connecting counts against it. The timer
        // names the waiter by id, because positions in `waiters_` shift as others are answered,
        // and holds the session weakly.
        self->queue_.asyncAfter(DispatchTime::now() + self->budget_,
                                [weak = std::weak_ptr<ExtensionSearchSession>(self), id] {
                                  if (auto session = weak.lock()) session->expire(id);
                                });
        self->wantedText_ = text;
        // While a connection is being made `link_` is still null, and `startLink` returns at once.
        // `sendWantedText` likewise does nothing until a list with a filter has been shown;
        // `listChanged` calls it again then.
        if (!self->link_) self->startLink();
        self->sendWantedText();
      });
}

void ExtensionSearchSession::activate(std::string itemID, std::optional<std::string> actionID,
                                      std::string text, Done done) {
  queue_.async([self = shared_from_this(), itemID = std::move(itemID),
                actionID = std::move(actionID), text = std::move(text),
                done = std::move(done)]() mutable {
    self->activateNow(std::move(itemID), std::move(actionID), std::move(text), std::move(done),
                      true);
  });
}

// Looks for the item in the shown list and, when `mayAsk` is set, once more after asking for its
// text. The second round passes false, so an item that is still missing ends in `done(false)`
// instead of another query.
void ExtensionSearchSession::activateNow(std::string itemID, std::optional<std::string> actionID,
                                         std::string text, Done done, bool mayAsk) {
  const ListItem* item = nullptr;
  if (list_ && !list_->error) {
    for (const ListItem& candidate : list_->items) {
      // The loop runs on after a hit, so among items with the same id the last one wins, as it
      // does in `remember`.
      if (candidate.id == itemID) item = &candidate;
    }
  }
  if (item == nullptr) {
    if (!mayAsk) return done(false);
    if (text.empty()) {
      auto known = knownItem(itemID);
      if (!known) return done(false);
      text = known->text;
    }
    // The list shown now lacks it (another query came between): show the
    // list of the activated text again and look there.
    query(text, [weak = weak_from_this(), itemID, actionID, text, done](std::vector<ListItem>) {
      auto self = weak.lock();
      if (!self) return done(false);
      self->activateNow(itemID, actionID, text, done, false);
    });
    return;
  }
  const ItemAction* action = nullptr;
  // An empty action id counts as absent and falls through to the item's first action.
  if (actionID && !actionID->empty()) {
    action = item->action(*actionID);
    if (action == nullptr) return done(false);
  } else if (!item->actions.empty()) {
    action = &item->actions.front();
  }
  if (action != nullptr && action->isBuiltIn()) {
    // Runs on the session's queue, so other queries wait while the host acts. The link and the
    // list's callbacks are left as they are, and searching goes on with the same list. With no
    // host callback set, the action counts as done.
    auto result = builtInAction_ ? builtInAction_(*action, extension_.packageDirectory.string())
                                 : Result<void>(success());
    if (!result) {
      logger->warning(
          "Search action failed",
          Logger::Metadata{{"extension", publicText(extension_.name)},
                           {"action", publicText(action->id)},
                           {"error", publicText(result.error().localizedDescription())}});
    }
    return done(result.ok());
  }
  // There is no handler when the list came without one, or when a text or an earlier choice has
  // used it up since the list was shown.
  if (!action_) return done(false);
  ItemActionHandler handler = std::move(action_);
  // A moved-from function is left in an unspecified state, so it is cleared explicitly; other
  // methods test these members for null.
  action_ = nullptr;
  filter_ = nullptr;  // the list's one callback goes with the choice
  // Counted so that `linkIdle` can tell an idle report made after this choice from an older one.
  // After two texts and this choice the count is 3: a report of 2 callbacks is ignored, and one of
  // 3 ends the link.
  ++callbacksSent_;
  retiring_ = true;
  const ListItem chosen = *item;
  // An item without actions is handed over with an empty action id.
  handler(chosen, action != nullptr ? action->id : std::string());
  done(true);
}

// Returns a copy made under the lock, since the queue may replace or clear the entry right after.
std::optional<ExtensionSearchSession::KnownItem> ExtensionSearchSession::knownItem(
    const std::string& itemID) const {
  const MutexLock lock(knownMutex_);
  auto found = known_.find(itemID);
  if (found == known_.end()) return std::nullopt;
  return found->second;
}

std::vector<ItemAction> ExtensionSearchSession::knownActions() const {
  const MutexLock lock(knownMutex_);
  return knownActions_;
}

void ExtensionSearchSession::end() {
  queue_.async([self = shared_from_this()] { self->endLink(true); });
}

// Starts one connection at a time; the result arrives in `linked`. The generation is raised first,
// so that the view and the events made below carry the new number.
void ExtensionSearchSession::startLink() {
  if (connecting_) return;
  const std::uint64_t generation = ++generation_;
  connecting_ = true;
  auto view = std::make_shared<LinkView>(weak_from_this(), queue_, generation);
  // The connector gets only a weak pointer to the view, so the session's own reference is what
  // keeps it for the life of the link.
  view_ = view;
  auto weak = weak_from_this();
  SearchLinkEvents events;
  // The queue is captured by itself, so an event can be posted from another thread without
  // touching the session; the weak pointer is locked only once on the queue.
  events.gone = [weak, queue = queue_, generation](std::string why) {
    queue.async([weak, generation, why = std::move(why)] {
      if (auto self = weak.lock()) self->linkGone(generation, why);
    });
  };
  events.idle = [weak, queue = queue_, generation](std::int64_t callbacks) {
    queue.async([weak, generation, callbacks] {
      if (auto self = weak.lock()) self->linkIdle(generation, callbacks);
    });
  };
  // Connecting blocks (it may start the extension host): off the queue, so
  // the budget's timers keep their time.
  DispatchQueue::global(DispatchQoS::userInitiated)
      .async([weak, queue = queue_, generation, connector = connector_, extension = extension_,
              view = std::weak_ptr<NimbrelExtensionView>(view),
              events = std::move(events)]() mutable {
        auto link = connector(extension, std::move(view), std::move(events));
        // When the session has gone in the meantime, the new link is destroyed together with this
        // block.
        queue.async([weak, generation, link = std::move(link)]() mutable {
          if (auto self = weak.lock()) self->linked(generation, std::move(link));
        });
      });
}

void ExtensionSearchSession::linked(std::uint64_t generation,
                                    Result<std::unique_ptr<SearchLink>> link) {
  // Cleared before the generation check, because `startLink` below returns at once while it is
  // set.
  connecting_ = false;
  // For example, `end` during connection 1 raises the generation to 2: the link arriving with 1 is
  // dropped on return, and a waiter added since then leads to connection 3.
  if (generation != generation_) {
    // Ended while it connected; a query since then needs a new link.
    if (!waiters_.empty()) startLink();
    return;
  }
  if (!link) {
    logger->warning("Search cannot start the extension",
                    Logger::Metadata{{"extension", publicText(extension_.name)},
                                     {"error", publicText(link.error().localizedDescription())}});
    view_.reset();
    // The waiters are answered now instead of running out their budget. `link_` stays null, so the
    // next query tries to connect again.
    answerAll(false);
    wantedText_.reset();
    return;
  }
  link_ = std::move(*link);
  starting_ = true;
  callbacksSent_ = 0;
  retiring_ = false;
}

// Drops everything that belongs to the link, the shown list included, so `itemsFor` has nothing
// until a new link shows one. Remembered items stay, and `knownItem` still finds them. With
// `answerWaiters` false the waiters and the wanted text are kept for the next link.
void ExtensionSearchSession::endLink(bool answerWaiters) {
  ++generation_;  // whatever the old link still sends is dropped
  link_.reset();
  view_.reset();
  starting_ = false;
  retiring_ = false;
  list_.reset();
  listTakesText_ = false;
  listText_.clear();
  filter_ = nullptr;
  action_ = nullptr;
  sentText_.reset();
  if (answerWaiters) {
    answerAll(false);
    wantedText_.reset();
  }
}

void ExtensionSearchSession::linkGone(std::uint64_t generation, const std::string& why) {
  if (generation != generation_) return;
  logger->info("Search extension gone", Logger::Metadata{{"extension", publicText(extension_.name)},
                                                         {"why", publicText(why)}});
  endLink(true);
}

void ExtensionSearchSession::linkIdle(std::uint64_t generation, std::int64_t callbacks) {
  if (generation != generation_ || !retiring_ || callbacks < callbacksSent_) return;
  // Done with the chosen item: start afresh, on the search list, for the
  // queries that came meanwhile.
  endLink(false);
  if (!waiters_.empty() || wantedText_) {
    // The waiters' text may already have gone to the link that just ended, which leaves nothing
    // wanted; it is taken from the waiters so that the new link gets it.
    if (!wantedText_ && !waiters_.empty()) wantedText_ = waiters_.back().text;
    startLink();
  }
}

void ExtensionSearchSession::shown(std::uint64_t generation, ListPresentation presentation) {
  if (generation != generation_) return;
  starting_ = false;
  list_ = std::move(presentation.list);
  // Has to be read before the filter is moved away in the next statement. It stays true after the
  // filter is used, when `filter_` itself is null.
  listTakesText_ = static_cast<bool>(presentation.filter);
  filter_ = std::move(presentation.filter);
  action_ = std::move(presentation.action);
  // A list shown while a text is with the extension is taken as the answer to that text. Without
  // one `listText_` stays as it was, so the first list of a new link answers "".
  if (sentText_) {
    listText_ = *sentText_;
    sentText_.reset();
  }
  listChanged();
}

// Replaces only the items: the callbacks, `listText_` and a text still with the extension stay, so
// an update does not count as the answer to that text.
void ExtensionSearchSession::updated(std::uint64_t generation, List list) {
  if (generation != generation_ || !list_) return;
  list_ = std::move(list);
  listChanged();
}

void ExtensionSearchSession::listChanged() {
  if (!list_->loading()) remember(list_->items);
  for (auto waiter = waiters_.begin(); waiter != waiters_.end();) {
    // A loading list stays with the waiters until it has loaded or `expire` gives it out. An
    // answer that calls `query` only queues a block, so `waiters_` does not change under this
    // loop.
    if (auto items = itemsFor(waiter->text); items && !list_->loading()) {
      answer(*waiter, std::move(*items));
      waiter = waiters_.erase(waiter);
    } else {
      ++waiter;
    }
  }
  // Comes after the answers, because sending sets `sentText_`, and from then on `itemsFor` refuses
  // the list the waiters could have had.
  sendWantedText();
}

// Finding no waiter is the usual case, as it was answered in time. The text is not withdrawn: a
// list that comes late is still stored and can serve a later query.
void ExtensionSearchSession::expire(std::uint64_t waiterID) {
  auto waiter = std::find_if(waiters_.begin(), waiters_.end(),
                             [waiterID](const Waiter& w) { return w.id == waiterID; });
  if (waiter == waiters_.end()) return;
  // A loading list for the text is better than nothing.
  answer(*waiter, itemsFor(waiter->text).value_or(std::vector<ListItem>{}));
  waiters_.erase(waiter);
}

// Hands over the newest text once the extension can take one. If "not" and then "note" arrive
// while "no" is with it, `wantedText_` ends as "note"; when the list for "no" shows, "note" goes
// out and "not" never does.
void ExtensionSearchSession::sendWantedText() {
  if (!wantedText_ || !filter_ || sentText_) return;
  if (list_ && list_->loading()) return;  // its next state comes first
  if (*wantedText_ == listText_) {
    wantedText_.reset();
    return;
  }
  // The callback is moved out and all state settled before it is called, so a second call of this
  // method finds no filter to use.
  ListFilter filter = std::move(filter_);
  filter_ = nullptr;
  action_ = nullptr;  // the list's one callback goes with the text
  sentText_ = std::move(*wantedText_);
  wantedText_.reset();
  sentAt_ = Clock::now();
  ++callbacksSent_;
  filter(*sentText_);
}

void ExtensionSearchSession::answer(Waiter& waiter, std::vector<ListItem> items) {
  if (!waiter.answer) return;
  Answer answer = std::move(waiter.answer);
  // Emptied before the call, so a waiter cannot be answered twice, not even by the destructor.
  waiter.answer = nullptr;
  answer(std::move(items));
}

void ExtensionSearchSession::answerAll(bool withCurrentItems) {
  for (Waiter& waiter : waiters_) {
    answer(waiter, withCurrentItems ? latestItems(waiter.text) : std::vector<ListItem>{});
  }
  waiters_.clear();
}

// `sentAt_` means something only while `sentText_` is set. With a budget of 500 ms, a text sent
// 501 ms ago makes the session stuck, one sent 500 ms ago does not.
bool ExtensionSearchSession::stuck() const {
  const bool late = Clock::now() - sentAt_ > budget_;
  return link_ && !starting_ && sentText_ && late;
}

// No value means the waiter should go on waiting, while an empty vector is a real answer without
// matches. The list's loading state is left to the callers.
std::optional<std::vector<ListItem>> ExtensionSearchSession::itemsFor(
    const std::string& text) const {
  if (!list_) return std::nullopt;
  if (list_->error) return std::vector<ListItem>{};
  if (list_->filtersOnHost() || !listTakesText_) {
    // The host narrows it, as a list view does; nothing to wait for unless
    // a text is with the extension (its answer may take a text again).
    if (sentText_) return std::nullopt;
    return text.empty() ? list_->items : fuzzyMatches(list_->items, text);
  }
  // The extension filtered this list itself, so it fits only the very text it was shown for.
  if (listText_ != text || sentText_) return std::nullopt;
  return list_->items;
}

// Unlike `itemsFor`, never asks to wait: a list the extension filtered for "no" is returned
// unchanged to a superseded query for "not".
std::vector<ListItem> ExtensionSearchSession::latestItems(const std::string& text) const {
  if (!list_ || list_->error) return {};
  if (list_->filtersOnHost() || !listTakesText_) {
    return text.empty() ? list_->items : fuzzyMatches(list_->items, text);
  }
  return list_->items;
}

void ExtensionSearchSession::remember(const std::vector<ListItem>& items) {
  const MutexLock lock(knownMutex_);
  // Counts every item as new, even ids already known: with 4990 remembered, a list of 20 clears
  // the memory first. A single list above the limit is still stored whole.
  if (known_.size() + items.size() > kKnownItemLimit) {
    known_.clear();
    knownActions_.clear();
  }
  for (const ListItem& item : items) {
    // The text kept beside the item is the one `activate` asks for again when it is called without
    // a text.
    known_.insert_or_assign(item.id, KnownItem{item, listText_});
    // Starts at 1 because the first action is the default one. When several items share an action
    // id, the action seen first is kept.
    for (std::size_t index = 1; index < item.actions.size(); ++index) {
      const ItemAction& action = item.actions[index];
      const bool seen = std::any_of(knownActions_.begin(), knownActions_.end(),
                                    [&](const ItemAction& known) { return known.id == action.id; });
      if (!seen) knownActions_.push_back(action);
    }
  }
}

}  // namespace nimbrel
