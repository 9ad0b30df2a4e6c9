#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"

namespace nimbrel {

class Decoder;
class Encoder;

// A semantic version: major.minor.patch, optional prerelease identifiers
// ("1.0.0-beta.2") and optional build metadata ("1.0.0+exp.5"). An immutable
// value, safe to share between threads. Ordered by prerelease precedence;
// build metadata takes part in equality but not in ordering.
class Version {
 public:
  // Stops the process when `major`, `minor` or `patch` is negative.
  // Identifiers are kept as given, whatever characters they hold.
  Version(std::int64_t major, std::int64_t minor, std::int64_t patch,
          std::vector<std::string> prereleaseIdentifiers,
          std::vector<std::string> buildMetadataIdentifiers);

  // Parses "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5"; nothing for text that
  // is not a version. Never fails otherwise; nothing is logged.
  static std::optional<Version> fromString(std::string_view text);

  std::int64_t major() const { return major_; }
  std::int64_t minor() const { return minor_; }
  std::int64_t patch() const { return patch_; }
  const std::vector<std::string>& prereleaseIdentifiers() const { return prerelease_; }
  const std::vector<std::string>& buildMetadataIdentifiers() const { return buildMetadata_; }

  // "major.minor.patch", then "-" and the prerelease identifiers joined by
  // ".", then "+" and the build identifiers joined by ".", each part only
  // when it has identifiers.
  std::string description() const;

  // True when this version lags `other`: a lower major, a minor more than one
  // below, or a lower patch, each tested on its own.
  bool isOutdated(const Version& other) const;

  // All five fields equal; identifiers compare as canonically equivalent text.
  friend bool operator==(const Version& lhs, const Version& rhs);
  // Precedence: the number triple, then a release above its prereleases, then
  // the prerelease identifiers pairwise (numeric ones numerically and below
  // textual ones), then the shorter list first.
  friend bool operator<(const Version& lhs, const Version& rhs);
  friend bool operator>(const Version& lhs, const Version& rhs) { return rhs < lhs; }
  friend bool operator<=(const Version& lhs, const Version& rhs) { return !(rhs < lhs); }
  friend bool operator>=(const Version& lhs, const Version& rhs) { return !(lhs < rhs); }

  // JSON form: one string holding `description()`. Decoding a string that is
  // not a version fails with the decoder's dataCorrupted error "Invalid
  // semantic version"; a value that is not a string fails with its type
  // mismatch before any parsing.
  static Result<Version> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;

 private:
  std::int64_t major_;
  std::int64_t minor_;
  std::int64_t patch_;
  std::vector<std::string> prerelease_;
  std::vector<std::string> buildMetadata_;
};

}  // namespace nimbrel
