// Any text either is no version or parses to one whose text form reads back
// as the same version. The one exception: text with an empty prerelease
// ("1.0.0-+a-b") keeps a "-" in its build metadata, and the text form, which
// leaves the empty prerelease out, then ends the numbers at that "-".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Formats/Version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<nimbrel::Version> version = nimbrel::Version::fromString(text);
  if (!version) return 0;
  const std::string description = version->description();
  const std::optional<nimbrel::Version> again = nimbrel::Version::fromString(description);
  if (!again) {
    bool dashInMetadata = false;
    for (const std::string& identifier : version->buildMetadataIdentifiers()) {
      dashInMetadata = dashInMetadata || identifier.find('-') != std::string::npos;
    }
    if (!dashInMetadata || !version->prereleaseIdentifiers().empty()) std::abort();
    return 0;
  }
  if (!(*again == *version) || again->description() != description) std::abort();
  // Precedence is irreflexive and agrees with equality.
  if (*version < *again || *again < *version) std::abort();
  if (!(*version <= *again) || !(*version >= *again)) std::abort();
  (void)version->isOutdated(*again);
  return 0;
}
