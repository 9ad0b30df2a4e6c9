#pragma once

#include <filesystem>
#include <string_view>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// The whole file at `path` in memory. Fails with the `SystemError` of the
// step that failed ("open" or "read", naming the path); a directory fails
// at "read" (EISDIR). Blocking; safe from any thread.
Result<Data> readFileContents(const std::filesystem::path& path);

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF). Thread-safe.
bool isValidUTF8(const Data& bytes);

// The bytes as text, without copying. The view of no bytes still points at
// a (static, empty) buffer: the JSON parser copies from the pointer even for
// a length of zero, and an empty `Data` has none. Valid while `bytes` is
// unchanged.
std::string_view textView(const Data& bytes);

}  // namespace nimbrel
