#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Foundation/Result.h"

namespace nimbrel {

// The suffixes under which anyone can register a name ("com", "co.uk",
// "*.ck" with the exception "!www.ck"), in the format of the public-suffix
// list: one rule per line, "//" comments, "*" standing for one whole label,
// "!" marking an exception to a wildcard. Only the ICANN section is used
// when the text marks its sections: the private section lists hosting
// providers' zones ("github.io"), under which a bare name is still a
// plausible link. Rules in Unicode are kept in their ASCII (punycode) form,
// the form hosts take in URLs. Immutable once made, so safe to share
// between threads.
class PublicSuffixList {
 public:
  // Where the system keeps the list (Debian's publicsuffix package).
  static constexpr const char* kSystemPath = "/usr/share/publicsuffix/public_suffix_list.dat";

  // The rules of `text`. Lines that are not rules are skipped, never fatal.
  static PublicSuffixList parse(std::string_view text);
  // The rules of the file at `path`; the file's read error when it cannot be
  // read.
  static Result<PublicSuffixList> load(const std::filesystem::path& path);
  // The list at `kSystemPath`, read once on first use (thread-safe). When it
  // cannot be read the list is empty and the reason is logged once as a
  // warning: bare host names are then not recognised as links.
  static const PublicSuffixList& system();

  PublicSuffixList() = default;

  // The number of trailing labels of `host` that form its public suffix
  // ("a.b.co.uk" -> 2), found by the list's rules: the longest matching
  // rule wins and an exception rule beats every other. Nothing when no rule
  // of the list covers the host's top-level label, so hosts under suffixes
  // the list does not know are told apart. `host` is compared without regard
  // to ASCII case; a trailing "." is not allowed.
  std::optional<std::size_t> publicSuffixLabelCount(std::string_view host) const;

  // Whether `host` has a label in front of a known public suffix, i.e.
  // names something registered ("example.com", not "com" or "co.uk").
  bool hasRegistrableDomain(std::string_view host) const;

  // The number of rules.
  std::size_t size() const { return rules_.size() + wildcards_.size() + exceptions_.size(); }
  bool empty() const { return size() == 0; }

 private:
  void addRule(std::string_view rule);

  std::unordered_set<std::string> rules_;       // "co.uk"
  std::unordered_set<std::string> wildcards_;   // "ck" for "*.ck"
  std::unordered_set<std::string> exceptions_;  // "www.ck" for "!www.ck"
  std::unordered_set<std::string> topLabels_;   // the last label of every rule
};

}  // namespace nimbrel
