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
  DispatchQueue::main().async([self = shared_from_this(), items = std::move(items),
                               filter = std::move(filter)] { self->show(items, filter); });
}

void JsonListView::show(const std::vector<ListItem>& items, const ListFilter& filter) {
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
    ++filtersDelivered_;
    filter(text);
  }
}

}  // namespace nimbrel::cli
