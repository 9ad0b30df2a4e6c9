#pragma once

#include <functional>
#include <string>

#include "API/ExtensionNamespace.h"
#include "API/NimbrelAPI.h"
#include "HostAccess/FileAccess.h"
#include "HostAccess/HostAccessNamespaces.h"
#include "Packaging/ExtensionPermissions.h"
#include "URL/URL.h"

namespace nimbrel::cli {

// The desktop namespaces served to extensions, one file each.

// "clipboard" (ClipboardNamespace.cpp), method "copy" with {"text":
// string}: puts the text on the general pasteboard (and the desktop
// clipboard when there is one); answers true.
ExtensionNamespace clipboardNamespace();

// "workspace" (WorkspaceNamespace.cpp), method "open" with {"url":
// string}: opens an http, https or mailto URL, or a file that `files`
// permits (a path or a file: URL), with the desktop's default application,
// on the registry's worker queue; answers true once the application was
// started, or fails with the reason.
ExtensionNamespace workspaceNamespace(std::shared_ptr<const FileAccess> files);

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

// The fetch limits of the settings store (the standard defaults):
// "ExtensionFetchResponseLimit" (MiB, default 8, at most 1024) and
// "ExtensionFetchTimeout" (seconds, default 30); values that are not
// positive keep the default.
NetworkLimits networkLimitsFromDefaults();

// Registers every namespace above on `api`, the "network" and "files"
// namespaces under `permissions`, and the storage and preferences of the
// extension `api` runs (API/ExtensionDataNamespaces.h).
void installDesktopNamespaces(NimbrelAPI& api, const ExtensionPermissions& permissions,
                              NoticeHandler onNotice = {});

// Whether an extension may have `url` opened: http, https and mailto only.
// Extensions are other people's code: they may send the user to web pages
// and mail, not start whatever handles a file or a custom scheme.
bool extensionMayOpen(const URL& url);

}  // namespace nimbrel::cli
