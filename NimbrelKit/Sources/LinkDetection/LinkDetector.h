#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "LinkDetection/PublicSuffixList.h"
#include "Regex/NSRegularExpression.h"
#include "URL/URL.h"

namespace nimbrel {

// A link found in a text: where it stands (byte offsets into the UTF-8
// text, as `TextRange` is everywhere in the kit) and the URL it stands for.
struct DetectedLink {
  TextRange range;
  URL url;

  bool operator==(const DetectedLink&) const = default;
};

// Finds links in plain text, in three forms:
//   - URLs with a scheme: a scheme, "://" and at least one more character
//     ("https://example.com/a?b", "ftp://files.example.org", "app://x");
//   - hosts starting with "www." and at least two more labels
//     ("www.example.com/path"), which get "http://" in front;
//   - bare host names whose suffix the public-suffix list knows and which
//     have a label in front of it ("example.com", "news.bbc.co.uk/x"),
//     also given "http://"; "example.invalidtld" is not a link.
// Hosts may carry a port and a path, query or fragment. A link stops at
// white space, at a character no URL holds ('<', '>', '"', '{', '}', '|',
// '\', '^', '`') and at the first non-ASCII character: the kit's `URL` is
// ASCII only (internationalised names must be written in their "xn--"
// form). Trailing punctuation (".,:;!?'\"*") and closing brackets without
// an opening one inside the link are left out. A link must start a word: a
// host right after a letter, a digit or one of "-_.@+%/\\~=&" is part of
// something else, so the domain of an e-mail address is not a link (nor is
// the address itself). Matches that `URL::parse` refuses are dropped.
//
// Immutable once made, so one detector may be used from any number of
// threads at once.
class LinkDetector {
 public:
  // Bare host names are checked against `suffixes`, which must outlive the
  // detector.
  explicit LinkDetector(const PublicSuffixList& suffixes) : suffixes_(&suffixes) {}

  // The detector of the process, over `PublicSuffixList::system()`, made on
  // first use (thread-safe) and kept for the process.
  static const LinkDetector& shared();

  // The links of `text` in order of appearance, not overlapping. Takes time
  // linear in the length of the text.
  std::vector<DetectedLink> matches(std::string_view text) const;

  // Where a link may stand, before `URL::parse` has its say: the text from
  // `begin` to `end`, with `prefix` ("http://" for hosts) in front.
  struct Candidate {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view prefix;
  };

 private:
  // The www. or bare-host link that starts at `begin`, if any.
  std::optional<Candidate> hostLinkAt(std::string_view text, std::size_t begin) const;

  const PublicSuffixList* suffixes_;
};

}  // namespace nimbrel
