#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel::cli {

// One scripted step of `nimbrel run --json`, given as `--input KIND:VALUE`:
//   filter:TEXT        types TEXT as the filter text of the shown list
//   choose:ID          runs the default action of the shown item ID (Enter)
//   action:ID/ACTION   runs the action ACTION of the shown item ID (the id is
//                      everything before the last "/")
struct ScriptInput {
  enum class Kind { filter, choose, action };
  Kind kind = Kind::filter;
  std::string text;      // the filter text, or the item's id
  std::string actionID;  // action only

  // The input from its argument text; nothing for an unknown kind or an
  // action without "/".
  static std::optional<ScriptInput> parse(std::string_view argument);
  // The input as it was given ("filter:sour"), for messages.
  std::string spelled() const;
};

}  // namespace nimbrel::cli
