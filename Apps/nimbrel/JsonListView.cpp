/*
 * Moves each list it is given to the main queue, where show prints it and then answers it at most
 * once, with a filter text or with the chosen item.
 */
#include "JsonListView.h"

#include <cstdio>
#include <utility>

#include "API/NimbrelAPITypes.h"
#include "Dispatch/DispatchQueue.h"
#include "JSON/JSONEncoder.h"

namespace nimbrel::cli {

JsonListView::JsonListView(std::vector<std::string> filters, std::function<void()> onShown)
    : pendingFilters_(filters.begin(), filters.end()), onShown_(std::move(onShown)) {}

void JsonListView::showList(std::vector<ListItem> items, ListFilter filter) {
  showListWithAction(std::move(items), std::move(filter), nullptr);
}

void JsonListView::showListWithAction(std::vector<ListItem> items, ListFilter filter,
                                      ListAction action) {
  // The captured self keeps the view alive until the block has run.
  DispatchQueue::main().async([self = shared_from_this(), items = std::move(items),
                               filter = std::move(filter),
                               action = std::move(action)] { self->show(items, filter, action); });
}

void JsonListView::show(const std::vector<ListItem>& items, const ListFilter& filter,
                        const ListAction& action) {
  auto line = JSONEncoder().encode(List{items});
  if (line) {
    std::fwrite(line->data(), 1, line->size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (onShown_) onShown_();
  if (filter && !pendingFilters_.empty()) {
    std::string text = std::move(pendingFilters_.front());
    pendingFilters_.pop_front();
    // Counted before the call, so the total already includes this text while the filter runs.
    ++filtersDelivered_;
    filter(text);
    return;
  }
  // The choice waits for the texts: with two of them, the first two lists that have a filter use
  // those up, and the third list can take the choice.
  if (!action || !choice_ || !pendingFilters_.empty()) return;
  for (const auto& item : items) {
    if (item.id != *choice_) continue;
    // Cleared only on a match, so a list without the id leaves the choice for a later one.
    choice_.reset();
    ++filtersDelivered_;
    action(item);
    return;
  }
}

}  // namespace nimbrel::cli
