#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Errors/UserNameRedaction.h"  // redactedUserName, part of this family
#include "URL/URL.h"

// Operations on text. Text is UTF-8; a "character" is an extended grapheme
// cluster (what a reader sees as one character, possibly several code
// points), and counts and positions below are in characters unless they say
// bytes. Every operation is a pure function of its input (except
// `randomKey()`), returns a new value and is safe from any thread.
namespace nimbrel {

// One character of a text, as a view of its UTF-8 bytes. Valid only while
// the text it was taken from lives.
struct Character {
  std::string_view utf8;

  bool operator==(const Character&) const = default;
};

// The characters of `text`, in order, as views into it. Bytes that are not
// UTF-8 count as one character each.
std::vector<Character> characters(std::string_view text);

// True when `prefix` is empty, or when the lower-cased text begins, character
// by character, with the lower-cased prefix (characters compare by canonical
// equivalence, so a precomposed letter equals its decomposed spelling).
bool startsCaseInsensitive(std::string_view text, std::string_view prefix);

// True when `other` is empty, or when the lower-cased `other` occurs in the
// lower-cased text as a run of whole characters.
bool containsCaseInsensitive(std::string_view text, std::string_view other);

// The text without its leading white-space characters (Unicode White_Space,
// line breaks included); "" for text that is all white space.
std::string removeLeadingWhitespace(std::string_view text);

// The text's bytes in standard Base64 with "=" padding and no line breaks;
// "" when the text is not valid UTF-8.
std::string base64(std::string_view text);

// Replaces, in this order, line feed by "\n", '"' by '\"', tab by "\t" and
// carriage return by "\r" (backslash forms). Backslashes already present are
// left alone, so the operation is not reversible for text holding them.
std::string withEscapedCharacters(std::string_view text);

// Byte offsets of the starts of lines: 0, then the offset just after every
// line break (LF, CR, or CR LF counted once), in order.
std::vector<std::size_t> lineOffsets(std::string_view text);

// A URL-safe slug: the text transliterated by "Any-Latin; Latin-ASCII;
// Lower;", split at every byte outside [0-9A-Za-z-], empty pieces dropped,
// the rest joined with "-". Absent when the transform fails or nothing is
// left. Hyphens already in the text stay ("a - b" gives "a---b").
std::optional<std::string> slugified(std::string_view text);

// The text without `prefix` (or `suffix`) when it begins (ends) with it,
// compared character by character; otherwise the text unchanged.
std::string removingPrefix(std::string_view text, std::string_view prefix);
std::string removingSuffix(std::string_view text, std::string_view suffix);

// Every match of the pattern "<[^>]+>" replaced by `replacement`, taken
// literally (no "$1" templates). A "<" with no ">" after it stays.
std::string removingHTMLTags(std::string_view text, std::string_view replacement);

// The text percent-encoded for a URL query (every byte outside the query's
// allowed set, "%" and "#" included), then parsed as a URL; absent when the
// result does not parse (for example the empty text).
std::optional<URL> encodedURL(std::string_view text);

// The SHA-256 digest of the text's bytes as 64 lower-case hex digits;
// absent when the text is not valid UTF-8.
std::optional<std::string> sha256(std::string_view text);
// The same over the text immediately followed by `salt`.
std::optional<std::string> sha256(std::string_view text, std::string_view salt);

// A fresh random key: the SHA-256 hex digest of 64 bytes from the system's
// secure random generator; absent when the generator reports failure.
std::optional<std::string> randomKey();

// Emoji tests. A character's first scalar is its first code point; an emoji
// scalar is one with the Unicode Emoji property.
//
// The first scalar is an emoji scalar at or above U+238D (so digits, "#" and
// "*", which carry the property, do not count on their own).
bool isSimpleEmoji(Character character);
// At least two scalars, the first an emoji scalar (keycaps, flags, ZWJ
// sequences, skin tones).
bool isCombinedIntoEmoji(Character character);
bool isEmoji(Character character);

bool containsEmoji(std::string_view text);
// Not empty and every character is an emoji.
bool containsOnlyEmoji(std::string_view text);
// Exactly one character, and it is an emoji.
bool isSingleEmoji(std::string_view text);
// The emoji characters of the text, in order.
std::vector<std::string> emojis(std::string_view text);
std::string emojiString(std::string_view text);
// Every code point of the emoji characters, in order.
std::vector<char32_t> emojiScalars(std::string_view text);

// Every word with its first letter upper case and the rest lower case, as
// ICU's title casing of the root locale finds words ("my tools" gives
// "My Tools", "hELLO wORLD" gives "Hello World"). Text that is not UTF-8 is
// returned unchanged.
std::string capitalized(std::string_view text);

}  // namespace nimbrel
