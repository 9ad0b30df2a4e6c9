#pragma once

#include <optional>
#include <string>

namespace nimbrel {

// A menu entry as plain data: what it shows, the action it sends (by name)
// and its key equivalent. Whoever shows menus turns it into their own kind.
struct NSMenuItem {
  // That title, no action and an empty key equivalent.
  explicit NSMenuItem(std::string itemTitle) : title(std::move(itemTitle)) {}
  // The same with `actionName` as the action.
  NSMenuItem(std::string itemTitle, std::string actionName)
      : title(std::move(itemTitle)), action(std::move(actionName)) {}

  std::string title;
  std::optional<std::string> action;
  std::string keyEquivalent;
  bool operator==(const NSMenuItem&) const = default;
};

}  // namespace nimbrel
