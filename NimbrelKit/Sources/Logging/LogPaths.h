#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// The extension this system's own source files carry; `shortFileName`
// removes it.
inline constexpr std::string_view kSourceFileExtension = ".cpp";

// The package a source path belongs to: the path component just before the
// first component that is exactly "Sources" or "Tests", provided that one is
// not the first component. Components are the pieces between "/" characters,
// empty ones included (so "/Sources/x" yields the empty name ""). Nothing
// when there is no such component.
std::optional<std::string> packageName(std::string_view path);

// The last component of a source path with every occurrence of
// `kSourceFileExtension` removed; empty for an empty path or one ending in "/".
std::string shortFileName(std::string_view path);
// Appends `shortFileName(path)` to `out` without a temporary.
void appendShortFileName(std::string& out, std::string_view path);

// The last component of a path, extension kept; empty when it ends in "/".
std::string_view lastPathComponent(std::string_view path);

}  // namespace nimbrel
