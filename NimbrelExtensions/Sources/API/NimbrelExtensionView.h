#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "API/NimbrelAPITypes.h"

namespace nimbrel {

// Called with the current filter text each time the user changes it. May be
// called from any thread the view chooses.
using ListFilter = std::function<void(const std::string& filterText)>;

// Called with the item the user chose (Enter) in a list that has an action.
// May be called from any thread the view chooses; at most once per list.
using ListAction = std::function<void(const ListItem& item)>;

// The state a list view shows: its items and the filter callback.
struct NimbrelViewListState {
  std::vector<ListItem> items;
  ListFilter filter;
};
using NimbrelViewState = std::variant<NimbrelViewListState>;

// The application-side manager handed to the dispatcher; implemented by the
// host application and kept alive by the dispatcher, which never calls it.
class NimbrelAppManager {
 public:
  virtual ~NimbrelAppManager() = default;
  // The host application's display name, for views that title themselves.
  virtual std::string applicationName() const = 0;
};

// The view that shows an extension's user interface. Held weakly by the
// dispatcher; `showList` is called on the dispatching thread, and moving work
// to a UI thread is the view's business.
class NimbrelExtensionView {
 public:
  virtual ~NimbrelExtensionView() = default;
  // Shows `items`; the view calls `filter` each time the user changes the
  // filter text, for as long as it keeps the callback.
  virtual void showList(std::vector<ListItem> items, ListFilter filter) = 0;
  // The same for a list whose chosen item goes to `action`; a view that
  // lets nobody choose shows it as a plain list.
  virtual void showListWithAction(std::vector<ListItem> items, ListFilter filter,
                                  ListAction action) {
    (void)action;
    showList(std::move(items), std::move(filter));
  }
};

// Marker for form items; nothing uses it yet.
class NimbrelAPIFormItem {
 public:
  virtual ~NimbrelAPIFormItem() = default;
};

}  // namespace nimbrel
