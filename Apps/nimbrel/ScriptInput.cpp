/*
 * Splits a KIND:VALUE argument into a scripted step at its first colon, so the value may hold
 * further colons, and spells a step back into the same form.
 */
#include "ScriptInput.h"

namespace nimbrel::cli {

std::optional<ScriptInput> ScriptInput::parse(std::string_view argument) {
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view kind = argument.substr(0, colon);
  const std::string_view value = argument.substr(colon + 1);
  if (kind == "filter") return ScriptInput{Kind::filter, std::string(value), {}};
  if (kind == "choose" && !value.empty()) return ScriptInput{Kind::choose, std::string(value), {}};
  if (kind != "action") return std::nullopt;
  // Splitting at the last slash lets an item id hold slashes itself: "action:a/b/open" gives the
  // id "a/b" and the action "open". An empty id or action is refused.
  const std::size_t slash = value.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == value.size()) {
    return std::nullopt;
  }
  return ScriptInput{Kind::action, std::string(value.substr(0, slash)),
                     std::string(value.substr(slash + 1))};
}

std::string ScriptInput::spelled() const {
  switch (kind) {
    case Kind::filter:
      return "filter:" + text;
    case Kind::choose:
      return "choose:" + text;
    case Kind::action:
      break;
  }
  return "action:" + text + "/" + actionID;
}

}  // namespace nimbrel::cli
