#include "LinkDetection/LinkDetector.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <string>

namespace nimbrel {
namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
bool isSchemeByte(char c) { return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; }

// Printable ASCII that may stand in a URL as people write them.
bool isURLByte(char c) {
  if (c <= ' ' || c > '~') return false;
  return std::string_view("<>\"{}|\\^`").find(c) == std::string_view::npos;
}

// The code point that ends just before `offset`; negative when there is
// none or the bytes there are not UTF-8.
UChar32 codePointBefore(std::string_view text, std::size_t offset) {
  if (offset == 0) return -1;
  int32_t index = static_cast<int32_t>(offset);
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, c);
  return c;
}

UChar32 codePointAt(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return -1;
  int32_t index = static_cast<int32_t>(offset);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()),
          c);
  return c;
}

bool isLetterOrDigit(UChar32 c) { return c >= 0 && u_isalnum(c); }

// A scheme may follow anything but a part of a longer scheme-like word.
bool startsScheme(std::string_view text, std::size_t offset) {
  return offset == 0 || !isSchemeByte(text[offset - 1]);
}

// A host must start a word of its own.
bool startsHost(std::string_view text, std::size_t offset) {
  if (offset == 0) return true;
  if (std::string_view("-_.@+%/\\~=&").find(text[offset - 1]) != std::string_view::npos) {
    return false;
  }
  return !isLetterOrDigit(codePointBefore(text, offset));
}

// The end of the link text that starts at `begin` and may run to `end`,
// without trailing punctuation and unmatched closing brackets. The brackets
// are counted once, so a long run of them costs no more than its length.
std::size_t trimmedEnd(std::string_view text, std::size_t begin, std::size_t end) {
  constexpr std::string_view kClosing = ")]}";
  constexpr std::string_view kOpening = "([{";
  std::ptrdiff_t unmatched[3] = {0, 0, 0};  // closing minus opening, per kind
  for (std::size_t offset = begin; offset < end; ++offset) {
    if (const auto kind = kClosing.find(text[offset]); kind != std::string_view::npos) {
      ++unmatched[kind];
    } else if (const auto opening = kOpening.find(text[offset]);
               opening != std::string_view::npos) {
      --unmatched[opening];
    }
  }
  while (end > begin) {
    const char last = text[end - 1];
    if (std::string_view(".,:;!?'\"*").find(last) != std::string_view::npos) {
      --end;
      continue;
    }
    const auto kind = kClosing.find(last);
    if (kind == std::string_view::npos || unmatched[kind] <= 0) break;
    --unmatched[kind];
    --end;
  }
  return end;
}

std::size_t urlBytesEnd(std::string_view text, std::size_t offset) {
  while (offset < text.size() && isURLByte(text[offset])) ++offset;
  return offset;
}

std::optional<LinkDetector::Candidate> schemeLinkAt(std::string_view text, std::size_t begin) {
  if (!isAsciiAlpha(text[begin])) return std::nullopt;
  std::size_t offset = begin;
  while (offset < text.size() && isSchemeByte(text[offset])) ++offset;
  if (text.substr(offset, 3) != "://") return std::nullopt;
  const std::size_t rest = offset + 3;
  const std::size_t end = trimmedEnd(text, begin, urlBytesEnd(text, rest));
  if (end <= rest) return std::nullopt;
  return LinkDetector::Candidate{begin, end, ""};
}

// The longest host name and label the domain name system allows; longer
// runs are no host, and stopping there keeps the scan linear.
constexpr std::size_t kMaximumHostLength = 253;
constexpr std::size_t kMaximumLabelLength = 63;

// The end of the host name at `begin`: labels of letters, digits and inner
// hyphens joined by single dots; nothing when a label ends in a hyphen or
// the name is longer than a host name can be.
std::optional<std::size_t> hostEnd(std::string_view text, std::size_t begin, int& labels) {
  std::size_t offset = begin;
  labels = 0;
  while (true) {
    const std::size_t label = offset;
    while (offset < text.size() && (isAsciiAlnum(text[offset]) || text[offset] == '-')) {
      if (offset - label >= kMaximumLabelLength || offset - begin >= kMaximumHostLength) {
        return std::nullopt;
      }
      ++offset;
    }
    if (offset == label || text[label] == '-' || text[offset - 1] == '-') return std::nullopt;
    ++labels;
    if (offset + 1 < text.size() && text[offset] == '.' && isAsciiAlnum(text[offset + 1])) {
      ++offset;
      continue;
    }
    return offset;
  }
}

bool startsWithWWW(std::string_view host) {
  if (host.size() < 4 || host[3] != '.') return false;
  return std::all_of(host.begin(), host.begin() + 3, [](char c) { return c == 'w' || c == 'W'; });
}

}  // namespace

const LinkDetector& LinkDetector::shared() {
  static const LinkDetector detector(PublicSuffixList::system());
  return detector;
}

std::vector<DetectedLink> LinkDetector::matches(std::string_view text) const {
  std::vector<DetectedLink> links;
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (!isAsciiAlnum(text[offset])) {
      ++offset;
      continue;
    }
    std::optional<Candidate> candidate;
    if (startsScheme(text, offset)) candidate = schemeLinkAt(text, offset);
    if (!candidate && startsHost(text, offset)) candidate = hostLinkAt(text, offset);
    if (!candidate) {
      ++offset;
      continue;
    }
    const std::string_view linkText =
        text.substr(candidate->begin, candidate->end - candidate->begin);
    if (auto url = URL::parse(std::string(candidate->prefix) + std::string(linkText))) {
      links.push_back(DetectedLink{TextRange{candidate->begin, linkText.size()}, std::move(*url)});
    }
    // A candidate that is no URL ("https://a%zz") is skipped whole: what it
    // holds is part of it, and trying each word inside it again would make
    // the scan quadratic.
    offset = candidate->end;
  }
  return links;
}

std::optional<LinkDetector::Candidate> LinkDetector::hostLinkAt(std::string_view text,
                                                                std::size_t begin) const {
  int labels = 0;
  const auto hostEndOffset = hostEnd(text, begin, labels);
  if (!hostEndOffset || labels < 2) return std::nullopt;
  std::size_t offset = *hostEndOffset;
  // The local part of an e-mail address, or a host glued to more text.
  if (offset < text.size() &&
      (text[offset] == '@' || text[offset] == '_' || isLetterOrDigit(codePointAt(text, offset)))) {
    return std::nullopt;
  }
  const std::string_view host = text.substr(begin, offset - begin);
  const bool www = startsWithWWW(host) && labels >= 3;
  if (!www && !suffixes_->hasRegistrableDomain(host)) return std::nullopt;
  if (offset + 1 < text.size() && text[offset] == ':' && isAsciiDigit(text[offset + 1])) {
    std::size_t port = offset + 1;
    while (port < text.size() && isAsciiDigit(text[port])) ++port;
    if (port - offset - 1 <= 5 && (port == text.size() || !isAsciiAlnum(text[port]))) {
      offset = port;
    }
  }
  std::size_t end = offset;
  if (offset < text.size() &&
      std::string_view("/?#").find(text[offset]) != std::string_view::npos) {
    end = std::max(offset, trimmedEnd(text, begin, urlBytesEnd(text, offset)));
  }
  return Candidate{begin, end, "http://"};
}

}  // namespace nimbrel
