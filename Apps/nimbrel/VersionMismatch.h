#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Calls/ServiceGreeting.h"

namespace nimbrel::cli {

// The line that tells a user this nimbrel (`ours`) reached an extension
// host of another version (`theirs`, its greeting; nothing when it sent
// none, as hosts older than the greeting do) with both versions and the
// command that restarts it; nothing when the versions agree. `serviceName`
// names the systemd user unit of an extension host that sent no greeting.
std::optional<std::string> versionMismatchText(std::string_view ours,
                                               const std::optional<ServiceGreeting>& theirs,
                                               std::string_view serviceName);

}  // namespace nimbrel::cli
