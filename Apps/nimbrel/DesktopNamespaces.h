#pragma once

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

// The fetch limits of the settings store (the standard defaults):
// "ExtensionFetchResponseLimit" (MiB, default 8, at most 1024) and
// "ExtensionFetchTimeout" (seconds, default 30); values that are not
// positive keep the default.
NetworkLimits networkLimitsFromDefaults();

// Registers every namespace above on `api`, and the "network" and "files"
// namespaces under `permissions`.
void installDesktopNamespaces(NimbrelAPI& api, const ExtensionPermissions& permissions);

// Whether an extension may have `url` opened: http, https and mailto only.
// Extensions are other people's code: they may send the user to web pages
// and mail, not start whatever handles a file or a custom scheme.
bool extensionMayOpen(const URL& url);

}  // namespace nimbrel::cli
