#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/ListFuzzyFilter.h"
#include "API/NimbrelExtensionView.h"
#include "Foundation/Result.h"
#include "ScriptInput.h"

namespace nimbrel::cli {

// The list view of `nimbrel run --json`: prints each list the extension
// shows or updates as one JSON line on standard output, {"items": [...]}
// with every field of the items and of the list's state, and plays the
// script inputs in order against the shown list:
// - filter:TEXT narrows a list the host filters at once (and prints the
//   narrowed list); otherwise it goes to the list's filter callback and the
//   next input waits for the next list;
// - choose:ID and action:ID/ACTION look the item up among the shown items
//   (an unknown id, or an action the item does not have, is a failure naming
//   it); an action the host does itself (copy, paste, open) goes to
//   `builtInAction`, any other to the list's action callback, after which
//   the next input waits for the next list.
// A list that is loading, and one that takes no input of the kind at hand,
// keeps the inputs waiting for a later list. `showList` and the other view
// operations may come from any thread; the work happens on the main queue,
// where `onShown` is told of every list. Held by a `shared_ptr`.
class JsonListView final : public NimbrelExtensionView,
                           public std::enable_shared_from_this<JsonListView> {
 public:
  // Does an action that needs no extension (main queue).
  using BuiltInAction = std::function<Result<void>(const ItemAction& action)>;
  // A script input that cannot be played; the run should end with status 1.
  using Failure = std::function<void(std::string message)>;

  JsonListView(std::vector<ScriptInput> inputs, std::function<void()> onShown);
  // Only filter texts, each as a filter input.
  JsonListView(const std::vector<std::string>& filters, std::function<void()> onShown);

  void showList(std::vector<ListItem> items, ListFilter filter) override;
  void showListWithAction(std::vector<ListItem> items, ListFilter filter,
                          ListAction action) override;
  void present(ListPresentation presentation) override;
  void updateList(List list) override;

  // Appends a choose:ID input; call before the first list.
  void choose(std::string itemID) {
    inputs_.push_back({ScriptInput::Kind::choose, std::move(itemID), {}});
  }
  // Plays `input` after the inputs given so far (main queue): the run's
  // next step when its driver chooses it late.
  void play(ScriptInput input);
  // Whether lists are printed (default true); call before the first list.
  void setPrintsLists(bool printsLists) { printsLists_ = printsLists; }
  // The list shown last with its items in the order shown; an empty list
  // before the first one (main queue).
  List shownList() const;
  // Call before the first list.
  void setBuiltInAction(BuiltInAction builtInAction) { builtInAction_ = std::move(builtInAction); }
  void setOnFailure(Failure onFailure) { onFailure_ = std::move(onFailure); }

  // How many filter texts and chosen items were handed to the extension so
  // far; main queue.
  std::size_t filtersDelivered() const { return filtersDelivered_; }
  // The first input no list has taken yet, if any; main queue.
  std::optional<ScriptInput> firstPendingInput() const {
    return inputs_.empty() ? std::nullopt : std::optional<ScriptInput>(inputs_.front());
  }

 private:
  void show(ListPresentation presentation);
  void replaceList(List list);
  // Orders the items of `list_` that pass the host's filter into `shown_`.
  void arrange();
  void print() const;
  void playInputs();
  // Plays the front input; false when it has to wait for a later list.
  bool playFront();
  void fail(std::string message);

  // Main queue only.
  std::deque<ScriptInput> inputs_;
  std::function<void()> onShown_;
  BuiltInAction builtInAction_;
  Failure onFailure_;
  std::size_t filtersDelivered_ = 0;
  std::optional<List> list_;
  std::optional<ListFuzzyFilter> hostFilter_;
  std::vector<std::size_t> shown_;  // indices into list_->items, in the order shown
  std::string hostFilterText_;
  ListFilter filter_;
  ItemActionHandler action_;
  bool failed_ = false;
  bool printsLists_ = true;
};

}  // namespace nimbrel::cli
