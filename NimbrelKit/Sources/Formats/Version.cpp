/*
 * Parses, prints, orders and serializes semantic versions. Text is cut at its first "-" and "+",
 * the numbers go through parseInt64, and the two tails become lists of identifiers; description()
 * joins the parts again, and decode and encode wrap that pair. Equality and ordering share
 * compareText, so identifiers that differ only in Unicode composition count as the same in both. A
 * negative number handed to the constructor stops the process, so fromString turns bad numbers
 * into an empty optional before it constructs anything.
 */
#include "Formats/Version.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Formats/NumberText.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

namespace {

// Splits at every "." and drops empty pieces.
std::vector<std::string> identifiers(std::string_view text) {
  std::vector<std::string> pieces;
  // One more than the number of dots is the upper limit on pieces; dropped empty pieces only leave
  // spare capacity.
  pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')) + 1);
  while (!text.empty()) {
    // For "a..b" the pieces are "a", "" and "b", and the empty one is skipped. Without a dot,
    // substr takes the whole rest, and the loop must stop there: npos + 1 would wrap to 0, remove
    // nothing and repeat forever.
    const std::size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    if (!piece.empty()) pieces.emplace_back(piece);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return pieces;
}

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Canonical composition, so that precomposed and decomposed spellings of one
// identifier compare equal.
std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  // A failure in ICU falls back to the bytes as given, so a comparison still has a result.
  if (U_FAILURE(status)) return std::string(text);
  const auto source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::UnicodeString normalized = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  normalized.toUTF8String(result);
  return result;
}

// Three-way comparison of identifiers by Unicode scalar values after
// canonical composition; byte order is scalar order for UTF-8.
int compareText(std::string_view lhs, std::string_view rhs) {
  // Composition leaves ASCII unchanged, so two ASCII texts need no ICU call. The comparison treats
  // bytes as unsigned, which the UTF-8 ordering below depends on.
  if (isASCII(lhs) && isASCII(rhs)) return lhs.compare(rhs);
  return nfc(lhs).compare(nfc(rhs));
}

bool identifiersEqual(const std::vector<std::string>& lhs, const std::vector<std::string>& rhs) {
  if (lhs.size() != rhs.size()) return false;
  for (std::size_t index = 0; index < lhs.size(); ++index) {
    // Identical bytes settle the match without any composition.
    if (lhs[index] != rhs[index] && compareText(lhs[index], rhs[index]) != 0) return false;
  }
  return true;
}

}  // namespace

Version::Version(std::int64_t major, std::int64_t minor, std::int64_t patch,
                 std::vector<std::string> prereleaseIdentifiers,
                 std::vector<std::string> buildMetadataIdentifiers)
    : major_(major),
      minor_(minor),
      patch_(patch),
      prerelease_(std::move(prereleaseIdentifiers)),
      buildMetadata_(std::move(buildMetadataIdentifiers)) {
  precondition(major >= 0 && minor >= 0 && patch >= 0, "Version components must not be negative");
}

std::optional<Version> Version::fromString(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t prereleaseStart = text.find('-');
  const std::size_t metadataStart = text.find('+');
  // A "+" before the first "-" is either inside the numbers (which then do
  // not convert) or a sign in front of them, which would leave the
  // prerelease range ending before it starts: neither is a version.
  if (prereleaseStart != npos && metadataStart != npos && metadataStart < prereleaseStart) {
    return std::nullopt;
  }
  const std::size_t requiredEnd = prereleaseStart != npos ? prereleaseStart : metadataStart;
  std::string_view required = text.substr(0, requiredEnd);

  // At most two splits: "1.2.3.4" leaves "3.4" as the third piece.
  std::array<std::string_view, 3> pieces;
  std::size_t count = 0;
  while (count < 2) {
    const std::size_t dot = required.find('.');
    if (dot == npos) break;
    pieces[count++] = required.substr(0, dot);
    required.remove_prefix(dot + 1);
  }
  pieces[count++] = required;
  if (count != 3) return std::nullopt;

  std::array<std::int64_t, 3> numbers{};
  for (std::size_t index = 0; index < 3; ++index) {
    // An empty piece, as in "1..3", also ends here, since parseInt64 needs at least one digit.
    const std::optional<std::int64_t> number = parseInt64(pieces[index]);
    if (!number || *number < 0) return std::nullopt;
    numbers[index] = *number;
  }

  std::vector<std::string> prerelease;
  if (prereleaseStart != npos) {
    // In "1.2.3-rc.1+build.5" the marks stand at 5 and 10, so the prerelease is the 10 - 5 - 1 = 4
    // characters from index 6, "rc.1".
    const std::size_t end = metadataStart != npos ? metadataStart : text.size();
    prerelease = identifiers(text.substr(prereleaseStart + 1, end - prereleaseStart - 1));
  }
  std::vector<std::string> metadata;
  if (metadataStart != npos) metadata = identifiers(text.substr(metadataStart + 1));
  return Version(numbers[0], numbers[1], numbers[2], std::move(prerelease), std::move(metadata));
}

std::string Version::description() const {
  std::string text =
      std::to_string(major_) + '.' + std::to_string(minor_) + '.' + std::to_string(patch_);
  const auto append = [&text](char separator, const std::vector<std::string>& pieces) {
    if (pieces.empty()) return;
    text += separator;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
      if (index > 0) text += '.';
      text += pieces[index];
    }
  };
  append('-', prerelease_);
  append('+', buildMetadata_);
  return text;
}

bool Version::isOutdated(const Version& other) const {
  if (major_ < other.major_) return true;
  if (minor_ < other.minor_ - 1) return true;  // a lag of one minor version is fine
  return patch_ < other.patch_;
}

// Versions that differ only in build metadata, such as 1.0.0+a and 1.0.0+b, are unequal here
// although operator< places neither first. A set sorted by operator< therefore keeps just one of
// them.
bool operator==(const Version& lhs, const Version& rhs) {
  return lhs.major_ == rhs.major_ && lhs.minor_ == rhs.minor_ && lhs.patch_ == rhs.patch_ &&
         identifiersEqual(lhs.prerelease_, rhs.prerelease_) &&
         identifiersEqual(lhs.buildMetadata_, rhs.buildMetadata_);
}

bool operator<(const Version& lhs, const Version& rhs) {
  if (lhs.major_ != rhs.major_) return lhs.major_ < rhs.major_;
  if (lhs.minor_ != rhs.minor_) return lhs.minor_ < rhs.minor_;
  if (lhs.patch_ != rhs.patch_) return lhs.patch_ < rhs.patch_;
  // This test must come before the next one: for two releases with equal numbers both lists are
  // empty, and neither may be below the other.
  if (lhs.prerelease_.empty()) return false;  // a release is below nothing of its triple
  if (rhs.prerelease_.empty()) return true;   // a prerelease is below its release

  const std::size_t shared = std::min(lhs.prerelease_.size(), rhs.prerelease_.size());
  for (std::size_t index = 0; index < shared; ++index) {
    const std::string& left = lhs.prerelease_[index];
    const std::string& right = rhs.prerelease_[index];
    if (left == right) continue;
    const int order = compareText(left, right);
    if (order == 0) continue;
    // Numbers must be tried before the text order is used, which would put "10" below "2".
    const std::optional<std::int64_t> leftNumber = parseInt64(left);
    const std::optional<std::int64_t> rightNumber = parseInt64(right);
    // "01" and "1" are unequal text but the same number: neither is below.
    if (leftNumber && rightNumber) return *leftNumber < *rightNumber;
    if (leftNumber) return true;  // numeric identifiers sort below textual ones
    if (rightNumber) return false;
    return order < 0;
  }
  // The shared identifiers all matched, so length decides: 1.0.0-rc is below 1.0.0-rc.1.
  return lhs.prerelease_.size() < rhs.prerelease_.size();
}

Result<Version> Version::decode(const Decoder& decoder) {
  Result<std::string> text = decoder.decode<std::string>();
  if (!text) return text.error();
  std::optional<Version> version = fromString(*text);
  if (!version) return decoder.dataCorruptedError("Invalid semantic version");
  return std::move(*version);
}

Result<void> Version::encode(Encoder& encoder) const { return encoder.encode(description()); }

}  // namespace nimbrel
