#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"

namespace nimbrel {

// A desktop application as the desktop's application database (desktop
// entry files under the XDG data directories) describes it.
struct ApplicationInfo {
  std::string identifier;       // the desktop file's id, "org.example.Viewer.desktop"
  std::string name;             // the name shown to users
  std::string desktopFilePath;  // absolute path of its desktop file
  bool operator==(const ApplicationInfo&) const = default;
};

// The content type the desktop picks applications by for `uri`: a file's
// type from its contents and name ("text/plain"), "inode/directory" for a
// folder, "x-scheme-handler/<scheme>" for any other scheme. Absent for text
// that is not a URI.
std::optional<std::string> handlerContentTypeForURI(std::string_view uri);

// Opens `uri` with the desktop's default application for it, waiting only
// for the application to be started. Fails with GIO's error (domain "GIO",
// its message, the GIO domain as failure reason) when nothing handles the
// URI or the start failed. Blocks; call off the main thread. Any thread.
Result<void> openURI(std::string_view uri);

// Starts the program `arguments[0]` with the rest of `arguments` in the
// desktop's terminal emulator (the first GIO finds), named `name` to the
// desktop, waiting only for the terminal to be started. The arguments are
// quoted for the terminal's shell-free command line, so none is read as more
// than one. Fails with GIO's error as `openURI` does, or for no arguments.
// Blocks; any thread.
Result<void> launchInTerminal(const std::vector<std::string>& arguments, std::string_view name);

// The default application for `uri`; absent when there is none.
// Any thread.
std::optional<ApplicationInfo> defaultApplicationForURI(std::string_view uri);

// Every application that declares it opens `uri`'s content type, the
// default first; empty when none. Any thread.
std::vector<ApplicationInfo> applicationsForURI(std::string_view uri);

}  // namespace nimbrel
