#pragma once

#include <optional>
#include <string>

namespace nimbrel {

// The systemd user unit whose control group holds this process (for
// example "my.Host.service"), or nothing when no user manager's unit does.
// Asked of the control group, not of inherited variables such as
// INVOCATION_ID, so a process started from a shell inside another unit (a
// terminal's) is named after that unit, never after its own. Any thread.
std::optional<std::string> userUnitOfThisProcess();

}  // namespace nimbrel
