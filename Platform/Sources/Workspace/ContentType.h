#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// The content type of image files of any kind; `contentTypeConforms` treats
// it as the parent of every "image/..." type.
inline constexpr std::string_view kImageContentType = "image/*";

// The desktop's content type (a MIME type such as "image/png") for files
// named with `filenameExtension` (without the dot, any case), from the shared
// MIME database. Absent for an empty extension and for one the database does
// not know. Safe from any thread.
std::optional<std::string> contentTypeForFilenameExtension(std::string_view filenameExtension);

// True when `type` is `supertype` or a kind of it in the MIME database
// ("image/svg+xml" conforms to "image/*", "text/x-csrc" to "text/plain").
// Safe from any thread.
bool contentTypeConforms(std::string_view type, std::string_view supertype);

}  // namespace nimbrel
