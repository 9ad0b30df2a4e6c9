#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Foundation/Result.h"
#include "Packaging/ExtensionPreferences.h"

namespace nimbrel::cli {

// Before `nimbrel run` starts the package in `directory`: reads the
// preferences its package.json declares (a malformed "preferences" fails
// here, so the extension never starts) and makes sure every required
// preference without a default has a value. On a terminal (`interactive`)
// it asks for each missing one (a password without echo) and keeps the
// answer; otherwise the run fails naming the command that sets it. Answers
// the declarations for the host's `RunningExtension`, or the failure as a
// NimbrelError whose text says what to do ("interrupted" when
// `interrupted`, asked about ten times a second while a question waits,
// said so). Blocks on the terminal; call on the main thread before the view
// starts.
Result<std::vector<PreferenceDeclaration>> prepareRunPreferences(
    const std::string& directory, bool interactive, const std::function<bool()>& interrupted = {});

}  // namespace nimbrel::cli
