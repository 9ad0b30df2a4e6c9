#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Pasteboard/DesktopClipboard.h"
#include "Process/ProcessRunner.h"

namespace nimbrel {

// The X11 clipboard through `xclip -selection clipboard`, on `displayName`
// (DISPLAY when absent). Text goes without a target so that xclip offers
// every text target X programs ask for; other content under its MIME type.
// `runner` must outlive the clipboard.
std::unique_ptr<DesktopClipboard> makeXclipClipboard(
    ProcessRunner& runner, std::optional<std::string> displayName = std::nullopt);

// The Wayland clipboard through `wl-copy --type <MIME type>`. `runner` must
// outlive the clipboard.
std::unique_ptr<DesktopClipboard> makeWlCopyClipboard(ProcessRunner& runner);

}  // namespace nimbrel
