/*
 * Runs ICU regular expressions over UTF-8 text and reports matches as byte ranges. `make` compiles
 * the pattern once into a `Compiled` block that copies of the expression share. `firstMatch` wraps
 * the text in a UText, borrows a matcher from that block, reads the group ranges and hands the
 * matcher back. The mutex guards just the idle list, so matching itself runs outside the lock. A
 * `RegexMatch` resolves group names through the same compiled pattern and cuts its views from the
 * caller's text.
 */
#include "Regex/NSRegularExpression.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <limits>
#include <mutex>

namespace nimbrel {

namespace {

// Translates bit by bit because the two sets number their flags differently: `caseInsensitive |
// anchorsMatchLines` (1 | 8 = 9) becomes UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE.
std::uint32_t icuFlags(NSRegularExpression::Options options) {
  std::uint32_t flags = 0;
  if (options & NSRegularExpression::caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options & NSRegularExpression::allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
  if (options & NSRegularExpression::dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
  if (options & NSRegularExpression::anchorsMatchLines) flags |= UREGEX_MULTILINE;
  return flags;
}

// Closes a UText on every path out of the matching code.
struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// Bounds the memory held between matches: when ten matchers come back to an empty pool, eight are
// parked and two destroyed.
constexpr std::size_t kIdleMatchersKept = 8;

}  // namespace

// Making a matcher costs more than most matches of short text, so finished
// matchers wait here for the next match on any thread.
struct NSRegularExpression::Compiled {
  // Declared before `idle` so that it is destroyed after it: the parked matchers refer to this
  // pattern.
  std::unique_ptr<icu::RegexPattern> pattern;
  std::mutex mutex;
  std::vector<std::unique_ptr<icu::RegexMatcher>> idle;  // guarded by `mutex`

  // Hands over sole ownership, since a matcher holds the state of its current match and cannot
  // serve two threads. The lock is released before a new matcher is made, so that cost does not
  // hold up other threads. Null when ICU cannot make one.
  std::unique_ptr<icu::RegexMatcher> takeMatcher() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        std::unique_ptr<icu::RegexMatcher> matcher = std::move(idle.back());
        idle.pop_back();
        return matcher;
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_FAILURE(status)) return nullptr;
    return matcher;
  }

  void returnMatcher(std::unique_ptr<icu::RegexMatcher> matcher) {
    // Drop the reference to the caller's text before parking the matcher.
    static const char empty[] = "";
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, empty, 0, &status);
    matcher->reset(&text);
    utext_close(&text);
    // A matcher that could not be detached from the old text is destroyed here instead of being
    // parked.
    if (U_FAILURE(status)) return;
    std::lock_guard lock(mutex);
    if (idle.size() < kIdleMatchersKept) idle.push_back(std::move(matcher));
  }
};

std::string RegexSyntaxError::description() const {
  std::string text = icuError_;
  // A negative offset means the position is unknown and is left out; offset 4 gives
  // "U_REGEX_MISSING_CLOSE_BRACKET at offset 4".
  if (offset_ >= 0) text += " at offset " + std::to_string(offset_);
  return text;
}

NSRegularExpression::NSRegularExpression(std::string pattern, Options options,
                                         std::shared_ptr<Compiled> compiled)
    : pattern_(std::move(pattern)), options_(options), compiled_(std::move(compiled)) {}

Result<NSRegularExpression> NSRegularExpression::make(std::string_view pattern, Options options) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  // ICU compiles from UTF-16 here, which is why the error's offset counts UTF-16 units and not
  // bytes of `pattern`.
  const auto source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(source, icuFlags(options), parseError, status));
  if (U_FAILURE(status) || !compiled) {
    return RegexSyntaxError(std::string(pattern), u_errorName(status), parseError.offset);
  }
  auto shared = std::make_shared<Compiled>();
  shared->pattern = std::move(compiled);
  return NSRegularExpression(std::string(pattern), options, std::move(shared));
}

int NSRegularExpression::numberOfCaptureGroups() const {
  UErrorCode status = U_ZERO_ERROR;
  // The group count is read from a matcher, so a temporary one is made outside the pool; if that
  // fails the answer is 0.
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(status));
  return U_SUCCESS(status) ? matcher->groupCount() : 0;
}

namespace {

std::optional<int> groupNumberOf(const icu::RegexPattern& pattern, std::string_view name) {
  // ICU takes a 32-bit length, so a longer name is turned away before the cast could change its
  // size.
  if (name.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t number =
      pattern.groupNumberFromName(name.data(), static_cast<std::int32_t>(name.size()), status);
  if (U_FAILURE(status)) return std::nullopt;
  return number;
}

}  // namespace

std::optional<int> NSRegularExpression::groupNumber(std::string_view name) const {
  return groupNumberOf(*compiled_->pattern, name);
}

std::optional<RegexMatch> NSRegularExpression::firstMatch(std::string_view text) const {
  // ICU's UTF-8 text indexes are byte offsets, so ranges need no conversion.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  UText utext = UTEXT_INITIALIZER;
  // The UText reads the caller's bytes in place. From here on, each return closes it through
  // `closer`.
  std::unique_ptr<UText, UTextCloser> closer(
      utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return std::nullopt;
  std::unique_ptr<icu::RegexMatcher> matcher = compiled_->takeMatcher();
  if (!matcher) return std::nullopt;
  matcher->reset(&utext);

  std::optional<RegexMatch> match;
  if (matcher->find(0, status) && U_SUCCESS(status)) {
    const int groups = matcher->groupCount();
    // Slot 0 is the whole match and every slot starts empty. For "a(b)?" on "xa", group 0 runs
    // from 1 to 2 and is kept as {1, 1}, while group 1 reports -1 and stays empty.
    std::vector<std::optional<TextRange>> ranges(static_cast<std::size_t>(groups) + 1);
    for (int group = 0; group <= groups && U_SUCCESS(status); ++group) {
      const std::int64_t start = matcher->start64(group, status);
      const std::int64_t end = matcher->end64(group, status);
      if (start < 0 || end < start) continue;  // the group took no part
      ranges[static_cast<std::size_t>(group)] =
          TextRange{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
    }
    // An error while reading the groups drops the whole match, so a caller never sees a partly
    // filled one.
    if (U_SUCCESS(status)) {
      // The match keeps the pattern alive for its group names.
      match.emplace(text, std::move(ranges),
                    std::shared_ptr<const icu::RegexPattern>(compiled_, compiled_->pattern.get()));
    }
  }
  // Reached with or without a match, so the matcher goes back to the pool either way.
  compiled_->returnMatcher(std::move(matcher));
  return match;
}

// `ranges` must hold a value in slot 0, because `range()` dereferences it unchecked.
RegexMatch::RegexMatch(std::string_view text, std::vector<std::optional<TextRange>> ranges,
                       std::shared_ptr<const icu::RegexPattern> pattern)
    : text_(text), ranges_(std::move(ranges)), pattern_(std::move(pattern)) {}

std::optional<TextRange> RegexMatch::range(int index) const {
  // The sign is tested first: cast to size_t, a negative index would become a huge number.
  if (index < 0 || static_cast<std::size_t>(index) >= ranges_.size()) return std::nullopt;
  return ranges_[static_cast<std::size_t>(index)];
}

std::optional<TextRange> RegexMatch::range(std::string_view groupName) const {
  const std::optional<int> index = groupNumberOf(*pattern_, groupName);
  return index ? range(*index) : std::nullopt;
}

std::optional<std::string_view> RegexMatch::group(int index) const {
  const std::optional<TextRange> found = range(index);
  if (!found) return std::nullopt;
  // A group that matched no characters gives an empty view, which is distinct from nothing.
  return text_.substr(found->location, found->length);
}

std::optional<std::string_view> RegexMatch::group(std::string_view groupName) const {
  const std::optional<TextRange> found = range(groupName);
  if (!found) return std::nullopt;
  return text_.substr(found->location, found->length);
}

}  // namespace nimbrel
