#pragma once

#include <optional>
#include <string>

#include "API/RunningExtension.h"

namespace nimbrel::cli {

// Before `nimbrel run` starts the package in `directory`: reads the
// preferences its package.json declares (a malformed "preferences" fails
// here, so the extension never starts), hands them to `running`, and makes
// sure every required preference without a default has a value. On a
// terminal (`interactive`) it asks for each missing one (a password without
// echo) and keeps the answer; otherwise the run fails naming the command
// that sets it. Returns the failure text, nothing when the run may go on.
// Blocks on the terminal; call on the main thread before the view starts.
std::optional<std::string> prepareRunPreferences(const std::string& directory, bool interactive,
                                                 RunningExtension& running);

}  // namespace nimbrel::cli
