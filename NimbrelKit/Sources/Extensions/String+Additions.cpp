/*
 * Works on UTF-8 text, using ICU to find characters (grapheme clusters), change case, normalise
 * and transliterate. Prefix, suffix and containment tests cut both texts into clusters and compare
 * them through matchesAt, so a match cannot begin or end inside a character. Line, escape and tag
 * scanning goes byte by byte, because an ASCII byte cannot occur inside a multi-byte UTF-8
 * sequence. ICU objects that are costly to build are made on first use and kept, one per thread
 * where use changes their state. The cluster helpers return views into their argument, which has
 * to outlive them.
 */
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <climits>
#include <memory>

#include "Coding/Base64.h"
#include "Extensions/Data+Additions.h"
#include "Extensions/String+Additions.h"
#include "Foundation/Precondition.h"
#include "Foundation/RandomBytes.h"
#include "Foundation/UTF8.h"
#include "URL/PercentEncoding.h"

namespace nimbrel {
namespace {

// The iterator is a C handle that must go back through ubrk_close; unique_ptr's default delete
// would be wrong for it.
struct BreakIteratorCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Character break iterators are costly to open and not shareable between
// threads, so each thread keeps one and points it at each text in turn.
UBreakIterator* characterBreakIterator() {
  // The initialiser runs once in each thread that gets here, and the iterator is closed when that
  // thread ends.
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> opened(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    precondition(U_SUCCESS(status), "ICU character break iterator unavailable");
    return opened;
  }();
  // The thread's unique_ptr keeps ownership, so callers must not close the iterator. It still
  // refers to the last text it was given, so set a new text before reading positions.
  return iterator.get();
}

// Calls `body(character)` for each grapheme cluster of `text`, in order.
template <class Body>
void forEachCharacter(std::string_view text, Body&& body) {
  // An empty view may carry a null data pointer and has no clusters, so `body` is not called.
  if (text.empty()) return;
  // ICU reports boundaries as 32-bit integers, so offsets in a longer text could not be
  // represented.
  precondition(text.size() < static_cast<std::size_t>(INT32_MAX),
               "text too long for character iteration");
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;
  // ICU reads the bytes in place instead of copying them, so `text` must stay alive and unchanged
  // during the loop.
  utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  UBreakIterator* iterator = characterBreakIterator();
  ubrk_setUText(iterator, &utext, &status);
  // ICU calls do nothing when the status they receive is already a failure, so this one check
  // covers both calls above.
  precondition(U_SUCCESS(status), "ICU could not segment text");
  // With UTF-8 text the iterator's positions are byte offsets.
  std::int32_t start = ubrk_first(iterator);
  // Each boundary ends one cluster and starts the next. For "e", U+0301, "x" (4 bytes) the
  // boundaries are 0, 3 and 4, giving a 3-byte cluster and then "x".
  for (std::int32_t end = ubrk_next(iterator); end != UBRK_DONE; end = ubrk_next(iterator)) {
    // `body` must not call forEachCharacter itself: the nested call would point the same
    // per-thread iterator at another text and break this loop.
    body(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    start = end;
  }
  utext_close(&utext);
}

// The views point into `text`, so a temporary string must not be passed when the result is kept.
std::vector<std::string_view> clusters(std::string_view text) {
  std::vector<std::string_view> result;
  forEachCharacter(text, [&](std::string_view c) { result.push_back(c); });
  return result;
}

bool isASCII(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Composes canonically equivalent spellings into one form: "e" with U+0301 (3 bytes) becomes "é"
// (2 bytes). If ICU fails, the text comes back unchanged and sameCharacter falls back to comparing
// bytes.
std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString normalized =
      normalizer->normalize(icu::UnicodeString::fromUTF8(
                                icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                            status);
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  normalized.toUTF8String(result);
  return result;
}

// Character equality as readers see it: equal bytes, or canonically
// equivalent spellings ("é" precomposed or as "e" and a combining accent).
bool sameCharacter(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Normalisation leaves ASCII unchanged, so differing ASCII texts cannot be equivalent and the
  // costly step is skipped.
  if (isASCII(a) && isASCII(b)) return false;
  return nfc(a) == nfc(b);
}

// Full Unicode lower-casing in the root locale ("İ" and "ẞ" included).
std::string lowercased(std::string_view text) {
  // Opened once and kept for the life of the process; it is only read afterwards, so threads share
  // it.
  static const UCaseMap* caseMap = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    precondition(U_SUCCESS(status), "ICU case map unavailable");
    return map;
  }();
  if (isASCII(text)) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return result;
  }
  // Lower-casing can lengthen text: "İ" takes 2 bytes, its lower-case form 3. The 16 spare bytes
  // usually avoid a second pass.
  std::string result(text.size() + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length =
      ucasemap_utf8ToLower(caseMap, result.data(), static_cast<std::int32_t>(result.size()),
                           text.data(), static_cast<std::int32_t>(text.size()), &status);
  // On overflow ICU still returns the full length needed, so the second call gets a buffer of
  // exactly that size. The status must be reset first, or ICU would return at once.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    result.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    length = ucasemap_utf8ToLower(caseMap, result.data(), length, text.data(),
                                  static_cast<std::int32_t>(text.size()), &status);
  }
  // A buffer filled to the last byte yields only a "not terminated" warning, which U_FAILURE does
  // not count. On a real failure the text is returned with its case unchanged.
  if (U_FAILURE(status)) return std::string(text);
  result.resize(static_cast<std::size_t>(length));
  return result;
}

// Whether `needle` equals the characters of `haystack` starting at `at`.
bool matchesAt(const std::vector<std::string_view>& haystack, std::size_t at,
               const std::vector<std::string_view>& needle) {
  // Keeps the indexing below in range. An empty needle matches at any position up to the end.
  if (at + needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (!sameCharacter(haystack[at + i], needle[i])) return false;
  }
  return true;
}

// The remainder after the first `count` characters (or before the last
// `count`), as bytes of the original text.
std::size_t byteLength(const std::vector<std::string_view>& parts, std::size_t begin,
                       std::size_t end) {
  // Clusters are contiguous, so the sum from 0 to `end` is also a byte offset into the text: for
  // "éa" with a 2-byte "é", the first two parts give 3.
  std::size_t length = 0;
  for (std::size_t i = begin; i < end; ++i) length += parts[i].size();
  return length;
}

// `character` must not be empty, because U8_NEXT reads a byte before it compares the index with
// the length. Ill-formed bytes give a negative scalar, reported as U+FFFD.
char32_t firstScalar(std::string_view character) {
  std::int32_t index = 0;
  UChar32 scalar = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), index,
          static_cast<std::int32_t>(character.size()), scalar);
  return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

std::vector<char32_t> scalarsOf(std::string_view character) {
  std::vector<char32_t> scalars;
  std::int32_t index = 0;
  const auto length = static_cast<std::int32_t>(character.size());
  while (index < length) {
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), index, length, scalar);
    // U8_NEXT advances at least one byte even on ill-formed input, so the loop ends and such bytes
    // appear as U+FFFD.
    scalars.push_back(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar));
  }
  return scalars;
}

// Unicode gives this property to the digits, "#" and "*" too, so it is not enough alone to call a
// character an emoji.
bool isEmojiScalar(char32_t scalar) {
  return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI) != 0;
}

// Stops at two, since the caller only asks whether there is more than one scalar.
std::size_t scalarCountAtMost2(std::string_view character) {
  std::int32_t index = 0;
  const auto length = static_cast<std::int32_t>(character.size());
  std::size_t count = 0;
  while (index < length && count < 2) {
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), index, length, scalar);
    ++count;
  }
  return count;
}

struct TransliteratorDeleter {
  void operator()(icu::Transliterator* transliterator) const { delete transliterator; }
};

// The slug transform. Building it parses rules for every script, so it is
// built once; transliterators keep per-call state, so each thread works on
// its own clone. Null when ICU cannot build it.
icu::Transliterator* slugTransliterator() {
  static const icu::Transliterator* prototype = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The steps run in order: other scripts to Latin letters, Latin to plain ASCII, then lower
    // case. "Über" becomes "uber".
    icu::Transliterator* made = icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII; Lower;"), UTRANS_FORWARD, status);
    if (U_FAILURE(status)) {
      delete made;
      return static_cast<icu::Transliterator*>(nullptr);
    }
    return made;
  }();
  if (prototype == nullptr) return nullptr;
  // Reached only with a prototype present; the clone is made on a thread's first call and belongs
  // to that thread.
  thread_local std::unique_ptr<icu::Transliterator, TransliteratorDeleter> clone(
      prototype->clone());
  return clone.get();
}

// The hyphen counts as a slug byte, so "a-b" passes through slugified as one run.
bool isSlugByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

}  // namespace

std::vector<Character> characters(std::string_view text) {
  std::vector<Character> result;
  forEachCharacter(text, [&](std::string_view c) { result.push_back(Character{c}); });
  return result;
}

bool startsCaseInsensitive(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return true;
  // Both lowered strings need names here, because the clusters are views into them.
  const std::string lowerText = lowercased(text);
  const std::string lowerPrefix = lowercased(prefix);
  return matchesAt(clusters(lowerText), 0, clusters(lowerPrefix));
}

bool containsCaseInsensitive(std::string_view text, std::string_view other) {
  if (other.empty()) return true;
  const std::string lowerText = lowercased(text);
  const std::string lowerOther = lowercased(other);
  const auto haystack = clusters(lowerText);
  const auto needle = clusters(lowerOther);
  if (needle.size() > haystack.size()) return false;
  // Moves one cluster at a time, so searching for "e" does not match inside an "e" that carries a
  // combining accent.
  for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
    if (matchesAt(haystack, at, needle)) return true;
  }
  return false;
}

std::string removeLeadingWhitespace(std::string_view text) {
  std::size_t dropped = 0;
  bool done = false;
  forEachCharacter(text, [&](std::string_view c) {
    // forEachCharacter cannot be stopped early, so after the first non-space character the
    // remaining calls do nothing.
    if (done) return;
    if (u_isUWhiteSpace(static_cast<UChar32>(firstScalar(c)))) {
      // Adds the bytes of the whole cluster: "\r\n" is one character and drops both bytes.
      dropped += c.size();
    } else {
      done = true;
    }
  });
  return std::string(text.substr(dropped));
}

std::string base64(std::string_view text) {
  // Invalid UTF-8 gives the same empty result as empty text.
  if (!isValidUTF8(text)) return {};
  return base64Encode(text);
}

std::string withEscapedCharacters(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\n':
        result += "\\n";
        break;
      case '"':
        result += "\\\"";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\r':
        result += "\\r";
        break;
      default:
        result += c;
    }
  }
  return result;
}

std::vector<std::size_t> lineOffsets(std::string_view text) {
  // The first line starts at 0, even in empty text. "a\r\nb\n" gives 0, 3 and 5; the last equals
  // the text's size, an empty line after the final break.
  std::vector<std::size_t> offsets{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      offsets.push_back(i + 1);
    } else if (text[i] == '\r') {
      // Steps over the "\n" of a "\r\n" pair, which would otherwise count as a second line break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      offsets.push_back(i + 1);
    }
  }
  return offsets;
}

std::optional<std::string> slugified(std::string_view text) {
  icu::Transliterator* transliterator = slugTransliterator();
  if (transliterator == nullptr) return std::nullopt;
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  transliterator->transliterate(unicode);
  std::string ascii;
  unicode.toUTF8String(ascii);

  std::string slug;
  std::size_t index = 0;
  // Skips separators, then copies one run of slug bytes. "hello,  world" has two runs and gives
  // "hello-world", however many bytes separate them.
  while (index < ascii.size()) {
    while (index < ascii.size() && !isSlugByte(ascii[index])) ++index;
    const std::size_t begin = index;
    while (index < ascii.size() && isSlugByte(ascii[index])) ++index;
    if (index > begin) {
      // Adding the hyphen before a later run, not after each one, keeps separators at either end
      // of the text out of the slug.
      if (!slug.empty()) slug += '-';
      slug.append(ascii, begin, index - begin);
    }
  }
  if (slug.empty()) return std::nullopt;
  return slug;
}

std::string removingPrefix(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return std::string(text);
  const auto parts = clusters(text);
  const auto prefixParts = clusters(prefix);
  if (!matchesAt(parts, 0, prefixParts)) return std::string(text);
  // Measures the matched clusters in `text`, not `prefix`: equivalent spellings can differ in
  // size, such as a 2-byte "é" matching a 3-byte one.
  return std::string(text.substr(byteLength(parts, 0, prefixParts.size())));
}

std::string removingSuffix(std::string_view text, std::string_view suffix) {
  if (suffix.empty()) return std::string(text);
  const auto parts = clusters(text);
  const auto suffixParts = clusters(suffix);
  // Must come before the subtraction, which is unsigned and would wrap around for a suffix longer
  // than the text.
  if (suffixParts.size() > parts.size()) return std::string(text);
  const std::size_t at = parts.size() - suffixParts.size();
  if (!matchesAt(parts, at, suffixParts)) return std::string(text);
  return std::string(text.substr(0, byteLength(parts, 0, at)));
}

std::string removingHTMLTags(std::string_view text, std::string_view replacement) {
  std::string result;
  result.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    const std::size_t open = text.find('<', index);
    if (open == std::string_view::npos) break;
    // "<[^>]+>": at least one byte that is not ">" before the closing ">".
    const std::size_t close = open + 1 < text.size() && text[open + 1] != '>'
                                  ? text.find('>', open + 2)
                                  : std::string_view::npos;
    // No tag starts here, so the text through "<" is kept and the search resumes just after it. In
    // "<><b>" the "<>" stays and only "<b>" is replaced.
    if (close == std::string_view::npos) {
      result.append(text.substr(index, open + 1 - index));
      index = open + 1;
      continue;
    }
    result.append(text.substr(index, open - index));
    result.append(replacement);
    index = close + 1;
  }
  result.append(text.substr(std::min(index, text.size())));
  return result;
}

std::optional<URL> encodedURL(std::string_view text) {
  return URL::parse(percentEncoded(text, URLCharacterSet::urlQueryAllowed()));
}

std::optional<std::string> sha256(std::string_view text) {
  if (!isValidUTF8(text)) return std::nullopt;
  return sha256OfBytes(text.data(), text.size());
}

std::optional<std::string> sha256(std::string_view text, std::string_view salt) {
  // The salt follows the text, so the digest equals that of the joined string; swapping the order
  // would change every result. UTF-8 validity is checked on the joined bytes.
  std::string salted;
  salted.reserve(text.size() + salt.size());
  salted.append(text).append(salt);
  return sha256(std::string_view(salted));
}

// Hashes 64 random bytes into 64 hexadecimal digits; absent when the random source fails, so no
// key is made from an unfilled buffer.
std::optional<std::string> randomKey() {
  std::uint8_t bytes[64];
  if (!fillRandomBytes(bytes)) return std::nullopt;
  return sha256OfBytes(bytes, sizeof bytes);
}

bool isSimpleEmoji(Character character) {
  if (character.utf8.empty()) return false;
  const char32_t first = firstScalar(character.utf8);
  // The lower bound excludes characters such as "7" (U+0037), which have the emoji property but
  // are ordinary text; U+1F600 passes.
  return isEmojiScalar(first) && first >= 0x238D;
}

bool isCombinedIntoEmoji(Character character) {
  // Accepts what the bound in isSimpleEmoji rejects when more scalars follow: "7", U+FE0F, U+20E3
  // is a keycap emoji. Counting first also keeps an empty character away from firstScalar.
  return scalarCountAtMost2(character.utf8) >= 2 && isEmojiScalar(firstScalar(character.utf8));
}

bool isEmoji(Character character) {
  return isSimpleEmoji(character) || isCombinedIntoEmoji(character);
}

bool containsEmoji(std::string_view text) {
  bool found = false;
  forEachCharacter(text, [&](std::string_view c) { found = found || isEmoji(Character{c}); });
  return found;
}

bool containsOnlyEmoji(std::string_view text) {
  // Without this, the loop would run zero times and empty text would count as all emoji.
  if (text.empty()) return false;
  bool all = true;
  forEachCharacter(text, [&](std::string_view c) { all = all && isEmoji(Character{c}); });
  return all;
}

bool isSingleEmoji(std::string_view text) {
  const auto parts = characters(text);
  return parts.size() == 1 && isEmoji(parts.front());
}

std::vector<std::string> emojis(std::string_view text) {
  std::vector<std::string> result;
  forEachCharacter(text, [&](std::string_view c) {
    if (isEmoji(Character{c})) result.emplace_back(c);
  });
  return result;
}

std::string emojiString(std::string_view text) {
  std::string result;
  forEachCharacter(text, [&](std::string_view c) {
    if (isEmoji(Character{c})) result.append(c);
  });
  return result;
}

std::vector<char32_t> emojiScalars(std::string_view text) {
  std::vector<char32_t> result;
  forEachCharacter(text, [&](std::string_view c) {
    if (!isEmoji(Character{c})) return;
    const auto scalars = scalarsOf(c);
    // Takes all scalars of the cluster, including joiners and variation selectors: U+2764 U+FE0F
    // adds two entries.
    result.insert(result.end(), scalars.begin(), scalars.end());
  });
  return result;
}

std::string capitalized(std::string_view text) {
  // ICU takes a 32-bit length and would turn ill-formed bytes into U+FFFD, so text that is too
  // long or invalid is returned unchanged.
  if (text.size() > static_cast<std::size_t>(INT32_MAX) || !isValidUTF8(text)) {
    return std::string(text);
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // A null iterator means ICU's word iterator for the locale.
  unicode.toTitle(nullptr, icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

}  // namespace nimbrel
