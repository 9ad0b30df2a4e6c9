#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "URL/URL.h"
#include "URL/URLComponents.h"

// Additions to `URL`: query handling, links typed without a scheme, file
// types and sizes, unique file names, and copying without clobbering. All are
// pure functions of their arguments and safe from any thread, except
// `fileSizeFormatted` and `copySafelyIfNeeded`, which touch the file system.
namespace nimbrel {

// The URL of a literal written in the program. Text that is not a URL is a
// programming error: the process stops, naming the text.
URL urlLiteral(std::string_view text);

namespace url_literals {
// "https://example.com"_url, the same as `urlLiteral`.
inline URL operator""_url(const char* text, std::size_t length) {
  return urlLiteral(std::string_view(text, length));
}
}  // namespace url_literals

// `url` with its whole query replaced by one item per entry of `params`, in
// the dictionary's order: the key as name, the value's plain description as
// value (text as is, numbers in decimal, booleans as true/false), each
// percent-encoded so it reads back unchanged. An empty dictionary gives `url`
// unchanged (its query kept). Absent when the parts no longer form a URL.
std::optional<URL> appendingQueryParams(const URL& url, const Dictionary& params);

// The URL's query as decoded name/value items (see `URLComponents`); empty
// when it has no query.
std::vector<URLQueryItem> queryItems(const URL& url);
// The first of `queryItems` whose name equals `name` exactly.
std::optional<URLQueryItem> queryItem(const URL& url, std::string_view name);

// The URL to open for a link as typed (it opens nothing itself): `url` when
// it has a scheme, else "http://" followed by its text, or `url` when that
// does not parse.
URL openURL(const URL& url);

// The content type (a MIME type such as "image/png") of the URL's path
// extension; absent without an extension or for one the system does not know.
std::optional<std::string> uti(const URL& url);
// True when `uti` is present and is an image type.
bool isImageURL(const URL& url);

// The size of the regular file at a file URL, as `formattedFileByteCount`
// writes it; absent for other URLs, directories, and files that cannot be
// read.
std::optional<std::string> fileSizeFormatted(const URL& url);

// A byte count in decimal units for files, in English: "Zero KB", "1 byte",
// "999 bytes", then KB without decimals, MB with one, GB and larger with two,
// trailing zeros dropped ("1 KB", "1.5 MB", "1.23 GB").
std::string formattedFileByteCount(std::uint64_t bytes);

// A sibling of `url`: its directory, with the base name, then the text
// `baseNameSuffix` returns (called once), then "." and the extension when it
// has one. Query and fragment are kept.
URL appendingFilenameSuffix(const URL& url, const std::function<std::string()>& baseNameSuffix);

// `appendingFilenameSuffix` with "-" and the clock's time in seconds since
// 1970 in its shortest decimal form ("report-1702714123.456789.pdf").
URL timestamped(const URL& url, const Clock& clock = Clock::system());

// `appendingFilenameSuffix` with "-" and the SHA-256 hex digest of the
// URL's absolute text.
std::optional<URL> hashed(const URL& url);

// Copies the regular file at `source` (a file URL) to `destination`, unless
// a file with the same contents is already there. When another item is at
// `destination`, copies to its `timestamped` form instead. Never overwrites:
// an item already at the final target fails the copy. Returns where the
// contents now are. Fails with the system's error (a `SystemError`) when the
// source cannot be read, the target cannot be written, or either URL is not
// a file URL (EINVAL) or the source is a directory (EISDIR); a partly written
// target is removed.
Result<URL> copySafelyIfNeeded(const URL& source, const URL& destination,
                               const Clock& clock = Clock::system());

}  // namespace nimbrel
