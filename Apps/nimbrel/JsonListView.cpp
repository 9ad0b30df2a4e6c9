/*
 * Turns the lists an extension shows into JSON lines and feeds scripted inputs back to it. Calls
 * from the extension hop to the main queue, where the list is stored, filtered, ordered and
 * printed, and then the waiting inputs are played. An input either acts on the current list at
 * once, so the next one can follow, or consumes the list's callback, after which playing stops
 * until another list arrives. A failed input ends the playing for good.
 */
#include "JsonListView.h"

#include <cstdio>
#include <utility>

#include "Dispatch/DispatchQueue.h"
#include "Errors/NimbrelError.h"
#include "JSON/JSONEncoder.h"
#include "ListRows.h"

namespace nimbrel::cli {

// The inputs are copied into a deque because they are taken from the front while `play` and
// `choose` add at the back.
JsonListView::JsonListView(std::vector<ScriptInput> inputs, std::function<void()> onShown)
    : inputs_(inputs.begin(), inputs.end()), onShown_(std::move(onShown)) {}

JsonListView::JsonListView(const std::vector<std::string>& filters, std::function<void()> onShown)
    : onShown_(std::move(onShown)) {
  for (const std::string& text : filters) inputs_.push_back({ScriptInput::Kind::filter, text, {}});
}

void JsonListView::showList(std::vector<ListItem> items, ListFilter filter) {
  present({List{std::move(items)}, std::move(filter), nullptr});
}

void JsonListView::showListWithAction(std::vector<ListItem> items, ListFilter filter,
                                      ListAction action) {
  ItemActionHandler handler;
  // An empty action must leave the handler empty. `playFront` tests the handler to see whether the
  // list takes a choice, and a lambda wrapped around an empty action would pass that test and
  // throw when called.
  if (action) {
    handler = [action = std::move(action)](const ListItem& item, const std::string&) {
      action(item);
    };
  }
  present({List{std::move(items)}, std::move(filter), std::move(handler)});
}

// The captured shared pointer keeps the view alive until the main queue gets to the block, and the
// lambda is mutable so that the presentation can be moved out of it.
void JsonListView::present(ListPresentation presentation) {
  DispatchQueue::main().async(
      [self = shared_from_this(), presentation = std::move(presentation)]() mutable {
        self->show(std::move(presentation));
      });
}

// Unlike `show`, this keeps the callbacks and the host's filter text, so an updated list is
// narrowed by the text already entered.
void JsonListView::updateList(List list) {
  DispatchQueue::main().async([self = shared_from_this(), list = std::move(list)]() mutable {
    self->replaceList(std::move(list));
    self->print();
    if (self->onShown_) self->onShown_();
    self->playInputs();
  });
}

// The callbacks and the cleared filter text have to be in place before the list is arranged and
// the inputs are played, since both steps use them.
void JsonListView::show(ListPresentation presentation) {
  filter_ = std::move(presentation.filter);
  action_ = std::move(presentation.action);
  hostFilterText_.clear();
  replaceList(std::move(presentation.list));
  print();
  if (onShown_) onShown_();
  playInputs();
}

// `shown_` holds indices into the old items, so it has to be rebuilt by `arrange` before anything
// reads it.
void JsonListView::replaceList(List list) {
  list_ = std::move(list);
  if (list_->filtersOnHost()) {
    hostFilter_.emplace(list_->items);
  } else {
    hostFilter_.reset();
  }
  arrange();
}

void JsonListView::arrange() {
  auto matches = hostFilter_ ? hostFilter_->filter(hostFilterText_) : everyItem(list_->items);
  shown_.clear();
  for (const ItemMatch& match : arrangeBySection(list_->items, std::move(matches)).items) {
    shown_.push_back(match.index);
  }
}

// Copies the whole list first to keep its other state, then refills the items in shown order.
List JsonListView::shownList() const {
  if (!list_) return List();
  List shown = *list_;
  shown.items.clear();
  for (const std::size_t index : shown_) shown.items.push_back(list_->items[index]);
  return shown;
}

void JsonListView::play(ScriptInput input) {
  inputs_.push_back(std::move(input));
  playInputs();
}

void JsonListView::print() const {
  if (!printsLists_) return;
  auto line = JSONEncoder().encode(shownList());
  if (!line) return;
  std::fwrite(line->data(), 1, line->size(), stdout);
  std::fputc('\n', stdout);
  // Flushes after each list so that a program reading through a pipe gets the line at once, not
  // when the buffer fills.
  std::fflush(stdout);
}

// Runs until an input has to wait. A loading list holds everything back, and the inputs left over
// are tried again when the next list arrives.
void JsonListView::playInputs() {
  while (!failed_ && list_ && !list_->loading() && !inputs_.empty() && playFront()) {
  }
}

bool JsonListView::playFront() {
  // A reference into the deque, so whatever is needed from it has to be copied before `pop_front`.
  const ScriptInput& input = inputs_.front();
  if (input.kind == ScriptInput::Kind::filter) {
    if (hostFilter_) {
      hostFilterText_ = input.text;
      inputs_.pop_front();
      arrange();
      print();
      return true;
    }
    if (!filter_) return false;
    // A list's callback is used once. It is moved out and both members are cleared before the
    // call, so a later input cannot reach the same list again.
    ListFilter filter = std::move(filter_);
    filter_ = nullptr;
    action_ = nullptr;  // the list's one callback goes with the text
    std::string text = input.text;
    inputs_.pop_front();
    ++filtersDelivered_;
    filter(text);
    return false;
  }

  const ListItem* item = nullptr;
  // Only shown items are searched, so one that the filter hides cannot be chosen. With duplicate
  // ids the last shown one is taken.
  for (const std::size_t index : shown_) {
    if (list_->items[index].id == input.text) item = &list_->items[index];
  }
  if (item == nullptr) {
    fail("no item with id '" + input.text + "' in the shown list (" + input.spelled() + ")");
    return false;
  }
  const ItemAction* action = nullptr;
  if (input.kind == ScriptInput::Kind::action) {
    action = item->action(input.actionID);
    if (action == nullptr) {
      fail("the item '" + input.text + "' has no action '" + input.actionID + "'");
      return false;
    }
  } else if (!item->actions.empty()) {
    // A plain choice means the item's first action. An item without actions leaves `action` null
    // and hands over an empty action id.
    action = &item->actions.front();
  }
  if (action != nullptr && action->isBuiltIn()) {
    // Copied because `action` points into `list_`. The input is finished before the action runs,
    // and the list stays usable, so the next input goes on without waiting.
    const ItemAction builtIn = *action;
    inputs_.pop_front();
    if (builtInAction_) {
      if (auto done = builtInAction_(builtIn); !done) {
        fail("action " + builtIn.id + " failed: " + descriptionWithReasons(done.error()));
        return false;
      }
    }
    return true;
  }
  if (!action_) return false;
  ItemActionHandler handler = std::move(action_);
  action_ = nullptr;
  filter_ = nullptr;
  // The item and the action id are copied, so the handler does not depend on the stored list.
  const ListItem chosen = *item;
  const std::string actionID = action != nullptr ? action->id : std::string();
  inputs_.pop_front();
  ++filtersDelivered_;
  handler(chosen, actionID);
  return false;
}

void JsonListView::fail(std::string message) {
  failed_ = true;
  if (onFailure_) onFailure_(std::move(message));
}

}  // namespace nimbrel::cli
