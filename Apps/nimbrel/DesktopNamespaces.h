#pragma once

#include <functional>
#include <string>

#include "API/ExtensionNamespace.h"
#include "API/NimbrelAPI.h"
#include "URL/URL.h"

namespace nimbrel::cli {

// The desktop namespaces served to extensions, one file each.

// "clipboard" (ClipboardNamespace.cpp), method "copy" with {"text":
// string}: puts the text on the general pasteboard (and the desktop
// clipboard when there is one); answers true.
ExtensionNamespace clipboardNamespace();

// "workspace" (WorkspaceNamespace.cpp), method "open" with {"url":
// string}: opens an http, https or mailto URL with the desktop's default
// application, on the registry's worker queue; answers true once the
// application was started, or fails with the reason.
ExtensionNamespace workspaceNamespace();

// What an extension asks to tell the user (`nimbrel.notify`).
struct Notice {
  std::string title;
  std::string message;
  std::string style;  // "info", "success" or "failure"
};
// Shows a notice in the run's view; called on the link's queue.
using NoticeHandler = std::function<void(const Notice& notice)>;

// "notifications" (NotificationsNamespace.cpp), method "notify" with
// {"title": string, "message"?: string, "style"?: "info" | "success" |
// "failure"}: hands the notice to `onNotice` (the terminal's status line,
// standard error in JSON mode) and posts it as a desktop notification when
// a session bus answers, on the registry's worker queue; answers
// {"desktop": whether the desktop took it}.
ExtensionNamespace notificationsNamespace(NoticeHandler onNotice);
// The notice as one line: a mark for its style, the title, ": " and the
// message when there is one.
std::string noticeLine(const Notice& notice);

// Registers every namespace above on `api`, and the storage and
// preferences of the extension `api` runs (API/ExtensionDataNamespaces.h).
void installDesktopNamespaces(NimbrelAPI& api, NoticeHandler onNotice = {});

// Whether an extension may have `url` opened: http, https and mailto only.
// Extensions are other people's code: they may send the user to web pages
// and mail, not start whatever handles a file or a custom scheme.
bool extensionMayOpen(const URL& url);

}  // namespace nimbrel::cli
