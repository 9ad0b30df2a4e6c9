/*
 * Turns the text of a public-suffix list into four hash sets and answers from them how many
 * trailing labels of a host form its public suffix. `parse` cuts the text into lines and passes
 * each line's first word to `addRule`, which files it as a plain, wildcard or exception rule.
 * Rules and hosts are both lower-cased, so a lookup is an exact string match.
 * `publicSuffixLabelCount` does the matching, and `hasRegistrableDomain` compares its answer with
 * the host's own label count.
 */
#include "LinkDetection/PublicSuffixList.h"

#include <unicode/bytestream.h>
#include <unicode/idna.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FileSystem/Files.h"
#include "Logging/Logger.h"

namespace nimbrel {
namespace {

// `package()` takes this file's path as its default argument, so the warning below is grouped
// under the package this source belongs to.
const Logger& logger() {
  static const Logger fileLogger(Logger::Category::package());
  return fileLogger;
}

// The list is about 250 KB; ten times that is not the list.
constexpr std::size_t kListFileLimit = std::size_t{4} << 20;

constexpr std::string_view kICANNBegin = "===BEGIN ICANN DOMAINS===";
constexpr std::string_view kICANNEnd = "===END ICANN DOMAINS===";

// Changes A to Z only, whatever the locale; bytes of multi-byte UTF-8 characters pass through
// untouched.
std::string asciiLowercased(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lowered;
}

// The ASCII form of a domain written in Unicode ("рф" -> "xn--p1ai");
// nothing when it is not a valid domain name.
std::optional<std::string> asciiDomain(std::string_view domain) {
  // Pure ASCII rules skip ICU and are not validated, merely lower-cased.
  if (std::all_of(domain.begin(), domain.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return asciiLowercased(domain);
  }
  UErrorCode status = U_ZERO_ERROR;
  // Made once and shared by later calls. If ICU cannot create it, the pointer stays null and each
  // non-ASCII rule is dropped.
  static const std::unique_ptr<const icu::IDNA> idna(
      icu::IDNA::createUTS46Instance(UIDNA_NONTRANSITIONAL_TO_ASCII, status));
  if (!idna) return std::nullopt;
  std::string ascii;
  icu::StringByteSink<std::string> sink(&ascii);
  icu::IDNAInfo info;
  idna->nameToASCII_UTF8(icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())), sink,
                         info, status);
  // ICU reports a malformed name through `info` while `status` still says success, so both need
  // checking.
  if (U_FAILURE(status) || info.hasErrors()) return std::nullopt;
  return ascii;
}

std::string_view lastLabel(std::string_view domain) {
  const auto dot = domain.rfind('.');
  return dot == std::string_view::npos ? domain : domain.substr(dot + 1);
}

// Returns views into `host`, which must outlive them. Empty labels are kept: "a..b" gives "a", "",
// "b", and an empty host gives one empty label.
std::vector<std::string_view> splitLabels(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t begin = 0;
  while (true) {
    const auto dot = host.find('.', begin);
    // For the last label `dot` is npos; the huge length that results is clamped by `substr` to the
    // end of the host.
    labels.push_back(host.substr(begin, dot - begin));
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  return labels;
}

}  // namespace

void PublicSuffixList::addRule(std::string_view rule) {
  std::unordered_set<std::string>* set = &rules_;
  // The marker is stripped before the check for '*' below; otherwise "*.ck" would be refused along
  // with the unsupported forms.
  if (rule.substr(0, 1) == "!") {
    set = &exceptions_;
    rule.remove_prefix(1);
  } else if (rule.substr(0, 2) == "*.") {
    set = &wildcards_;
    rule.remove_prefix(2);
  }
  // Wildcards elsewhere than in front ("a.*.b") are not part of the format.
  if (rule.empty() || rule.find('*') != std::string_view::npos) return;
  auto domain = asciiDomain(rule);
  if (!domain || domain->empty()) return;
  // Must come before the insert, which moves the string that `lastLabel` views.
  topLabels_.emplace(lastLabel(*domain));
  set->insert(std::move(*domain));
}

PublicSuffixList PublicSuffixList::parse(std::string_view text) {
  if (const auto begin = text.find(kICANNBegin); begin != std::string_view::npos) {
    text.remove_prefix(begin);
    // Without an end marker `find` gives npos and the rest of the text is kept.
    text = text.substr(0, text.find(kICANNEnd));
  }
  PublicSuffixList list;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Consumes the line before any `continue`, so the loop ends even on blank lines and on a last
    // line without a newline.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A rule is the line's first word; "//" starts a comment line.
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (line.substr(0, 2) == "//") continue;
    list.addRule(line.substr(0, line.find_first_of(" \t\r")));
  }
  return list;
}

Result<PublicSuffixList> PublicSuffixList::load(const std::filesystem::path& path) {
  auto text = readFileText(path, kListFileLimit);
  if (!text) return text.error();
  return parse(*text);
}

const PublicSuffixList& PublicSuffixList::system() {
  // A failed read is cached like a good one: the empty list stays until the process ends.
  static const PublicSuffixList list = [] {
    auto loaded = load(kSystemPath);
    if (!loaded) {
      logger().warning("Cannot read the public-suffix list", loaded.error());
      return PublicSuffixList();
    }
    return std::move(loaded).value();
  }();
  return list;
}

// Tries suffixes by dropping one leading label at a time. The labels are views into `lowered`, so
// a label's pointer offset is where its suffix starts, and `lowered` must stay unchanged
// meanwhile.
std::optional<std::size_t> PublicSuffixList::publicSuffixLabelCount(std::string_view host) const {
  const std::string lowered = asciiLowercased(host);
  const std::vector<std::string_view> labels = splitLabels(lowered);
  // Refuses "", ".com", "a..b" and "example.com." alike.
  if (std::any_of(labels.begin(), labels.end(), [](std::string_view l) { return l.empty(); })) {
    return std::nullopt;
  }
  const std::size_t count = labels.size();
  // Longest suffix first, so the first rule that matches is the longest.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string suffix(
        lowered.substr(static_cast<std::size_t>(labels[i].data() - lowered.data())));
    if (exceptions_.count(suffix) != 0) return count - i - 1;
    if (rules_.count(suffix) != 0) return count - i;
    if (i + 1 < count) {
      const auto parent = static_cast<std::size_t>(labels[i + 1].data() - lowered.data());
      // The wildcard stands for label i, so the set is asked about what follows it. For "a.b.ck"
      // with "*.ck", i = 1 finds "ck" and gives 3 - 1 = 2.
      if (wildcards_.count(lowered.substr(parent)) != 0) return count - i;
    }
  }
  // The top-level label of a wildcard rule ("bd" of "*.bd") is a suffix of
  // its own; a label no rule ends in is unknown.
  if (topLabels_.count(std::string(labels.back())) != 0) return 1;
  return std::nullopt;
}

bool PublicSuffixList::hasRegistrableDomain(std::string_view host) const {
  const auto suffixLabels = publicSuffixLabelCount(host);
  if (!suffixLabels) return false;
  // Dots plus one is the number of labels: "example.com" has 2 > 1, while "co.uk" has 2 > 2 and is
  // refused.
  return static_cast<std::size_t>(std::count(host.begin(), host.end(), '.')) + 1 > *suffixLabels;
}

}  // namespace nimbrel
