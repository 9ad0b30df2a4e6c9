#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/NimbrelExtensionView.h"

namespace nimbrel::cli {

// The list view of `nimbrel run --json`: prints each list the extension
// shows as one JSON line, {"items": [...]}, on standard output, and answers
// each list that has a filter with the next of the given filter texts. Once
// those are used up, a list with an action whose items hold the id given to
// `choose` has that item chosen, as Enter would in the terminal.
// `showList` may come from any thread; the work happens on the main queue,
// where `onShown` is told of every list. Held by a `shared_ptr`.
class JsonListView final : public NimbrelExtensionView,
                           public std::enable_shared_from_this<JsonListView> {
 public:
  JsonListView(std::vector<std::string> filters, std::function<void()> onShown);

  void showList(std::vector<ListItem> items, ListFilter filter) override;
  void showListWithAction(std::vector<ListItem> items, ListFilter filter,
                          ListAction action) override;

  // The id of the item to choose; call before the first list.
  void choose(std::string itemID) { choice_ = std::move(itemID); }

  // How many filter texts and chosen items were handed to the extension so
  // far; main queue.
  std::size_t filtersDelivered() const { return filtersDelivered_; }

 private:
  void show(const std::vector<ListItem>& items, const ListFilter& filter, const ListAction& action);

  std::deque<std::string> pendingFilters_;  // main queue only
  std::function<void()> onShown_;
  std::size_t filtersDelivered_ = 0;   // main queue only
  std::optional<std::string> choice_;  // main queue only; cleared once chosen
};

}  // namespace nimbrel::cli
