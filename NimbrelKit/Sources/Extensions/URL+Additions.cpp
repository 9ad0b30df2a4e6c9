/*
 * Derives new URLs in memory and inspects or copies the files that URLs name. A copy starts in
 * copySafelyIfNeeded, which compares the two files by content, switches to a timestamped sibling
 * when something else holds the name, and then leaves the work to copyRegularFile, whose exclusive
 * create settles any race since the check. Timestamped and hashed names are both built by
 * appendingFilenameSuffix. Nothing is remembered between calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Extensions/Data+Additions.h"
#include "Extensions/URL+Additions.h"
#include "FileSystem/SystemCalls.h"
#include "Foundation/Precondition.h"
#include "Foundation/SystemError.h"
#include "Workspace/ContentType.h"

namespace nimbrel {
namespace {

// The system error of a descriptor call, now naming the file it was on.
SystemError withSubject(const Error& error, const std::string& path) {
  // An error of another type carries no errno to keep, so it is reported as EIO on the same path.
  const auto* system = error.as<SystemError>();
  return system != nullptr ? SystemError(system->errnoValue(), system->operation(), path)
                           : SystemError(EIO, "copy", path);
}

// 262144 bytes per read, allocated on the heap by both the comparison and the copy.
constexpr std::size_t kCopyBuffer = 1 << 18;

// True only when both paths are readable regular files with the same bytes.
bool regularFilesEqual(const std::string& a, const std::string& b) {
  UniqueFd first(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
  UniqueFd second(::open(b.c_str(), O_RDONLY | O_CLOEXEC));
  if (!first || !second) return false;
  struct stat firstInfo {};
  struct stat secondInfo {};
  if (::fstat(first.get(), &firstInfo) != 0 || ::fstat(second.get(), &secondInfo) != 0) {
    return false;
  }
  if (!S_ISREG(firstInfo.st_mode) || !S_ISREG(secondInfo.st_mode)) return false;
  // Different sizes settle the answer before any content is read.
  if (firstInfo.st_size != secondInfo.st_size) return false;
  // Same device and inode means one file reached by two paths, so a copy onto itself counts as
  // already done.
  if (firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino) return true;
  std::vector<char> left(kCopyBuffer), right(kCopyBuffer);
  while (true) {
    const auto leftCount = readFully(first.get(), left.data(), left.size());
    const auto rightCount = readFully(second.get(), right.data(), right.size());
    // A read error counts as a difference, and so do unequal counts, as when one file changes
    // length during the comparison.
    if (!leftCount || !rightCount || *rightCount != *leftCount) return false;
    // The counts are equal here, so zero means both files ended together with no difference found.
    if (*leftCount == 0) return true;
    if (!std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(*leftCount),
                    right.begin())) {
      return false;
    }
  }
}

Result<void> copyRegularFile(const std::string& from, const std::string& to) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source) return SystemError::fromErrno("open", from);
  struct stat info {};
  if (::fstat(source.get(), &info) != 0) return SystemError::fromErrno("stat", from);
  // A directory can be opened read-only, so without this test an empty target would be created
  // before the first read failed.
  if (S_ISDIR(info.st_mode)) return SystemError(EISDIR, "copy", from);
  // O_EXCL: an item that appeared at the target since it was checked is
  // never overwritten.
  UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         static_cast<mode_t>(info.st_mode & 0777)));
  if (!target) return SystemError::fromErrno("create", to);
  // Used only once this call has created the target, so the unlink cannot remove an item that was
  // there before. The error is built before the unlink runs, which keeps its errno from being
  // overwritten.
  const auto fail = [&to](SystemError error) -> Result<void> {
    ::unlink(to.c_str());
    return error;
  };
  std::vector<char> buffer(kCopyBuffer);
  while (true) {
    const auto count = readFully(source.get(), buffer.data(), buffer.size());
    if (!count) return fail(withSubject(count.error(), from));
    if (*count == 0) break;
    if (auto written = writeFully(target.get(), buffer.data(), *count); !written) {
      return fail(withSubject(written.error(), to));
    }
  }
  // The creation mode went through the umask; the copy keeps the source's.
  if (::fchmod(target.get(), static_cast<mode_t>(info.st_mode & 0777)) != 0) {
    return fail(SystemError::fromErrno("chmod", to));
  }
  return success();
}

// "-" and `text`, built by appending: GCC 12 warns falsely (-Wrestrict) on
// a literal added to a temporary string.
std::string dashed(std::string_view text) {
  std::string suffix = "-";
  suffix += text;
  return suffix;
}

// Prints with a fixed number of decimals, then drops trailing zeros and a bare point: 1.50 gives
// "1.5" and 2.00 gives "2". Zeros are stripped only when there is a point, otherwise 100 with no
// decimals would shrink to "1".
std::string trimmedDecimal(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text(buffer);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

URL urlLiteral(std::string_view text) {
  auto url = URL::parse(text);
  if (!url) {
    std::string message = "Invalid URL literal: ";
    message += text;
    fatalError(message);
  }
  return *std::move(url);
}

std::optional<URL> appendingQueryParams(const URL& url, const Dictionary& params) {
  // Returns before the query is touched, since setting an empty list would not keep the existing
  // one.
  if (params.empty()) return url;
  URLComponents components(url);
  std::vector<URLQueryItem> items;
  items.reserve(params.size());
  for (const auto& [name, value] : params) items.push_back({name, value.description()});
  components.setQueryItems(items);
  return components.url();
}

std::vector<URLQueryItem> queryItems(const URL& url) {
  auto items = URLComponents(url).queryItems();
  return items ? *std::move(items) : std::vector<URLQueryItem>{};
}

std::optional<URLQueryItem> queryItem(const URL& url, std::string_view name) {
  for (auto& item : queryItems(url)) {
    // The list is a temporary owned by this loop, so the match can be moved out of it.
    if (item.name == name) return std::move(item);
  }
  return std::nullopt;
}

URL openURL(const URL& url) {
  if (url.scheme()) return url;
  auto withScheme = URL::parse("http://" + url.absoluteString());
  return withScheme ? *std::move(withScheme) : url;
}

std::optional<std::string> uti(const URL& url) {
  return contentTypeForFilenameExtension(url.pathExtension());
}

bool isImageURL(const URL& url) {
  const auto type = uti(url);
  return type && contentTypeConforms(*type, kImageContentType);
}

std::optional<std::string> fileSizeFormatted(const URL& url) {
  if (!url.isFileURL()) return std::nullopt;
  struct stat info {};
  // stat follows symbolic links, so a link reports the size of the file it leads to.
  if (::stat(url.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return formattedFileByteCount(static_cast<std::uint64_t>(info.st_size));
}

std::string formattedFileByteCount(std::uint64_t bytes) {
  if (bytes == 0) return "Zero KB";
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Decimals for the unit at the same index in kUnits; the two arrays must stay the same length.
  static constexpr int kDecimals[] = {0, 1, 2, 2, 2, 2};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Move up a unit also when rounding would print "1000" of this one.
  while (unit + 1 < std::size(kUnits)) {
    const double scale = std::pow(10.0, kDecimals[unit]);
    // Rounds as the output will: 999499 bytes is 999.499, rounds to 999 and stays "999 KB", while
    // 999500 bytes rounds to 1000, moves up to 0.9995 and prints as "1 MB".
    if (std::round(value * scale) / scale < 1000.0) break;
    value /= 1000.0;
    ++unit;
  }
  return trimmedDecimal(value, kDecimals[unit]) + " " + kUnits[unit];
}

// The extension is set aside first so that the suffix lands before it: "report.pdf" with "-2"
// becomes "report-2.pdf".
URL appendingFilenameSuffix(const URL& url, const std::function<std::string()>& baseNameSuffix) {
  const std::string extension = url.pathExtension();
  std::string name = url.deletingPathExtension().lastPathComponent();
  name += baseNameSuffix();
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return url.deletingLastPathComponent().appendingPathComponent(name);
}

URL timestamped(const URL& url, const Clock& clock) {
  // Capturing the clock by reference is fine because the function is called before
  // appendingFilenameSuffix returns.
  return appendingFilenameSuffix(
      url, [&clock] { return dashed(doubleDescription(clock.now().secondsSince1970)); });
}

std::optional<URL> hashed(const URL& url) {
  const std::string digest =
      sha256OfBytes(url.absoluteString().data(), url.absoluteString().size());
  return appendingFilenameSuffix(url, [&digest] { return dashed(digest); });
}

Result<URL> copySafelyIfNeeded(const URL& source, const URL& destination, const Clock& clock) {
  if (!source.isFileURL()) return SystemError(EINVAL, "copy", source.absoluteString());
  if (!destination.isFileURL()) return SystemError(EINVAL, "copy", destination.absoluteString());
  URL target = destination;
  struct stat existing {};
  // lstat does not follow links, so even a dangling link counts as an occupied name and leads to
  // the timestamped target.
  if (::lstat(target.path().c_str(), &existing) == 0) {
    // An unreadable source also compares as different; the copy below then reports the actual open
    // error.
    if (regularFilesEqual(source.path(), target.path())) return target;
    target = timestamped(destination, clock);
  }
  if (auto copied = copyRegularFile(source.path(), target.path()); !copied) return copied.error();
  return target;
}

}  // namespace nimbrel
