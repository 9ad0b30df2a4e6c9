#pragma once

#include <string>
#include <string_view>

namespace nimbrel::cli {

// Text helpers of the interactive list view. Pure functions of their
// arguments except where noted; safe from any thread.

// `text` without its last user-perceived character (extended grapheme
// cluster): a letter with its combining marks, a flag, an emoji sequence
// joined by zero-width joiners. An empty `text` stays empty; bytes that are
// not UTF-8 go one at a time.
std::string withoutLastGrapheme(std::string_view text);

// Appends the UTF-8 form of `codePoint` to `text` when it is a character a
// filter text may hold; returns false (and leaves `text` as it is) for
// control characters, surrogates and values past U+10FFFF.
bool appendTypedCharacter(std::string& text, char32_t codePoint);

// `text` (UTF-8) as wide characters that fill at most `columns` terminal
// columns, with `*usedColumns` set to the columns they fill. Control
// characters show as spaces and bytes that are not UTF-8 as U+FFFD; a wide
// character that would straddle the edge is left out. Widths come from the
// C library's wcwidth, so they follow this process's LC_CTYPE, which must
// be a UTF-8 one.
std::wstring fitToColumns(std::string_view text, int columns, int* usedColumns = nullptr);

}  // namespace nimbrel::cli
