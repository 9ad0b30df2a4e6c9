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

// Called with the item the user chose and the id of the action chosen on it
// (empty for an item without actions). May be called from any thread the
// view chooses; at most once per list.
using ItemActionHandler = std::function<void(const ListItem& item, const std::string& actionID)>;

// A list with its state and where its events go.
struct ListPresentation {
  List list;
  // Each filter text the user types; null when the list takes none from the
  // view (no filter wanted, or the host filters it).
  ListFilter filter;
  // The item and action the user chose; null when the extension wants none.
  ItemActionHandler action;
};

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
  // Shows a list with its state (icons, sections, actions, loading, ...).
  // A view that knows only rows shows them through `showListWithAction`,
  // the chosen item's default action going to `action`.
  virtual void present(ListPresentation presentation) {
    // Such a view calls its filter unchecked.
    if (!presentation.filter) presentation.filter = [](const std::string&) {};
    if (!presentation.action) {
      showList(std::move(presentation.list.items), std::move(presentation.filter));
      return;
    }
    showListWithAction(std::move(presentation.list.items), std::move(presentation.filter),
                       [action = std::move(presentation.action)](const ListItem& item) {
                         action(item, item.actions.empty() ? std::string() : item.actions[0].id);
                       });
  }
  // Replaces the items and state of the list shown last, keeping its
  // filter and action; a view that cannot shows nothing new.
  virtual void updateList(List list) { (void)list; }
};

// Marker for form items; nothing uses it yet.
class NimbrelAPIFormItem {
 public:
  virtual ~NimbrelAPIFormItem() = default;
};

}  // namespace nimbrel
