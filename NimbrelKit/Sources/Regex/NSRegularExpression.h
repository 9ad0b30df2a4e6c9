#pragma once

#include <unicode/uversion.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace nimbrel {

class RegexMatch;

// A compiled ICU regular expression over UTF-8 text. Named groups
// ("(?<name>...)") are supported. Immutable once made: one instance may be
// matched from any number of threads at once; copies share the compiled form.
class NSRegularExpression {
 public:
  // Matching options; combine with `|`.
  enum Options : std::uint32_t {
    none = 0,
    caseInsensitive = 1u << 0,
    allowCommentsAndWhitespace = 1u << 1,
    dotMatchesLineSeparators = 1u << 2,
    anchorsMatchLines = 1u << 3,
  };

  // Compiles `pattern`. Fails with a `RegexSyntaxError` naming ICU's error and
  // the offset in the pattern when it does not compile.
  static Result<NSRegularExpression> make(std::string_view pattern, Options options = none);

  const std::string& pattern() const { return pattern_; }
  Options options() const { return options_; }
  // Capture groups of the pattern, group 0 (the whole match) not counted.
  int numberOfCaptureGroups() const;
  // The number of the group named `name`; nothing when the pattern has none.
  std::optional<int> groupNumber(std::string_view name) const;

  // The first match anywhere in `text`, or nothing. The match refers to `text`,
  // which must outlive it. Text that is not valid UTF-8 is matched as if each
  // bad sequence were U+FFFD; ranges stay byte offsets into `text`.
  std::optional<RegexMatch> firstMatch(std::string_view text) const;

 private:
  // The compiled pattern with a pool of idle matchers, shared by copies.
  struct Compiled;

  NSRegularExpression(std::string pattern, Options options, std::shared_ptr<Compiled> compiled);

  std::string pattern_;
  Options options_;
  std::shared_ptr<Compiled> compiled_;
};

inline NSRegularExpression::Options operator|(NSRegularExpression::Options a,
                                              NSRegularExpression::Options b) {
  return static_cast<NSRegularExpression::Options>(static_cast<std::uint32_t>(a) |
                                                   static_cast<std::uint32_t>(b));
}

// A byte range [location, location + length) within the matched text.
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

// One match of an `NSRegularExpression`: the range of the whole match and of
// each capture group. Views into the matched text, which must outlive it.
class RegexMatch {
 public:
  RegexMatch(std::string_view text, std::vector<std::optional<TextRange>> ranges,
             std::shared_ptr<const icu::RegexPattern> pattern);

  // The whole match.
  TextRange range() const { return *ranges_[0]; }
  // Group `index` (0 is the whole match); nothing when the group did not take
  // part in the match or does not exist.
  std::optional<TextRange> range(int index) const;
  std::optional<TextRange> range(std::string_view groupName) const;
  // The text of a group, or nothing as for `range`.
  std::optional<std::string_view> group(int index) const;
  std::optional<std::string_view> group(std::string_view groupName) const;

 private:
  std::string_view text_;
  std::vector<std::optional<TextRange>> ranges_;
  std::shared_ptr<const icu::RegexPattern> pattern_;  // resolves group names
};

// The error of a pattern that does not compile.
class RegexSyntaxError final : public ErrorProtocol {
 public:
  RegexSyntaxError(std::string pattern, std::string icuError, std::int32_t offset)
      : pattern_(std::move(pattern)), icuError_(std::move(icuError)), offset_(offset) {}

  const std::string& pattern() const { return pattern_; }
  // ICU's error name, e.g. "U_REGEX_MISSING_CLOSE_BRACKET".
  const std::string& icuError() const { return icuError_; }
  // Offset in the pattern (UTF-16 units) where compiling stopped; -1 if unknown.
  std::int32_t offset() const { return offset_; }

  std::string domain() const override { return "NSRegularExpression"; }
  std::string description() const override;

 private:
  std::string pattern_;
  std::string icuError_;
  std::int32_t offset_;
};

}  // namespace nimbrel
