#pragma once

#include <optional>
#include <string>

#include "API/ListModel.h"
#include "Foundation/Result.h"

namespace nimbrel {

// Does an action the host runs without asking the extension (main queue):
// - copy: puts the text on the clipboard (and the desktop's);
// - paste: the same, then posts the paste keystroke to the focused window;
// - open: an http, https or mailto URL, or a file of the package (a path
//   relative to `packageDirectory`, which must stay inside it and exist),
//   with the desktop's default application.
// Fails with the reason when the action cannot be done (a refused URL, a
// file outside the package or missing, no application for it); an action
// without copy, paste or open fails naming it.
Result<void> performBuiltInAction(const ItemAction& action,
                                  const std::optional<std::string>& packageDirectory);

}  // namespace nimbrel
