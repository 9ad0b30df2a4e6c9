#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Pasteboard/Pasteboard.h"
#include "URL/URL.h"

namespace nimbrel {

// The name shown for a URL on the pasteboard.
inline constexpr std::string_view kPasteboardTypeURLName = "public.url-name";
// The marker type naming the application that wrote the pasteboard.
inline constexpr std::string_view kPasteboardTypeSource = "org.nspasteboard.source";

// The general pasteboard. On first use it logs once, as a warning, when the
// desktop clipboard cannot be reached (the pasteboard then works inside this
// process only). Any thread.
Pasteboard& generalPasteboard();

// The main bundle's identifier, which the source mark carries; absent when
// the main bundle has none.
std::optional<std::string> pasteboardSourceIdentifier();

// The source mark alone: `identifier` written as a string of type
// `kPasteboardTypeSource` when present; nothing otherwise. Caller's thread.
void setSource(Pasteboard& pasteboard,
               const std::optional<std::string>& identifier = pasteboardSourceIdentifier());

// Clears `pasteboard`, lets `write` put whatever it wants on it, then sets
// the source mark. Caller's thread; `write` runs before this returns.
void with(Pasteboard& pasteboard, const std::function<void(Pasteboard&)>& write,
          const std::optional<std::string>& identifier = pasteboardSourceIdentifier());

// The last file URL on `pasteboard` (items read in order, file URLs only);
// absent when there is none. Caller's thread.
std::optional<URL> fileURL(const Pasteboard& pasteboard);

// The item a URL becomes on the pasteboard: the URL, the file URL for a
// file, and its text as a plain string so text fields can take it.
PasteboardItem pasteboardItem(const URL& url);

}  // namespace nimbrel
