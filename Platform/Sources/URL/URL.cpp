/*
 * Checks a URI reference with uriparser and remembers where its parts lie as offsets into one
 * owned copy of the text. The accessors cut their part out of that text when asked, and an offset
 * of npos marks an absent part. Edits never touch the stored text: each one works out a new
 * encoded path and hands it to replacingPath, which rebuilds the whole text and parses it again.
 * Because offsets rather than pointers are stored, a copied URL stays valid on its own.
 */
#include "URL/URL.h"

#include <unistd.h>
#include <uriparser/Uri.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <string>

#include "Foundation/Precondition.h"
#include "URL/PercentEncoding.h"

namespace nimbrel {
namespace {

// Gives the text's size instead of npos, so the result can serve directly as the end offset of a
// part that runs to the end.
std::size_t findOrEnd(std::string_view text, std::string_view characters, std::size_t from) {
  const std::size_t found = text.find_first_of(characters, from);
  return found == std::string_view::npos ? text.size() : found;
}

// Where the extension of an encoded last component starts (the index of its
// "."), or npos when it has none.
std::size_t extensionDot(std::string_view component) {
  const std::size_t dot = component.rfind('.');
  // A dot at the start or end marks no extension, which also covers "." and "..". In "a.tar.gz"
  // the last dot, at index 5, counts.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) {
    return std::string_view::npos;
  }
  return dot;
}

// The encoded path without trailing "/" (the root stays "/").
std::string_view trimmedPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Doubles the buffer for as long as getcwd reports ERANGE, so long paths fit; any other error
// falls back to the root.
std::string currentDirectory() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  // The buffer is larger than the path, so it is cut at the terminating NUL; otherwise the padding
  // would become part of the path.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  UriUriA uri;
  const char* errorPosition = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  URL url;
  url.text_ = std::string(text);
  const char* base = text.data();
  // The parser's pointers lead into the caller's text, not into text_. As text_ is an exact copy,
  // the same offsets hold for both.
  const auto offset = [base](const char* p) { return static_cast<std::size_t>(p - base); };
  // An empty part may point at a static empty text of the parser rather
  // than into ours; such a range counts as absent here.
  const auto inText = [&text](const UriTextRangeA& range) {
    return range.first != nullptr && range.first >= text.data() &&
           range.afterLast <= text.data() + text.size();
  };

  // The text is a valid URI reference now, so the split of RFC 3986
  // appendix B finds its parts exactly; the parser's own ranges place the
  // pieces of the authority, where IPv6 brackets make a split by hand fragile.
  std::size_t index = 0;
  if (uri.scheme.first != nullptr) {
    url.schemeEnd_ = offset(uri.scheme.afterLast);
    index = url.schemeEnd_ + 1;
  }
  if (text.substr(index, 2) == "//") {
    url.authorityBegin_ = index + 2;
    url.authorityEnd_ = findOrEnd(text, "/?#", url.authorityBegin_);
    index = url.authorityEnd_;
    if (inText(uri.userInfo)) {
      url.userBegin_ = offset(uri.userInfo.first);
      url.userEnd_ = offset(uri.userInfo.afterLast);
    }
    if (inText(uri.hostText)) {
      url.hostBegin_ = offset(uri.hostText.first);
      url.hostEnd_ = offset(uri.hostText.afterLast);
    } else {
      url.hostBegin_ = url.hostEnd_ = url.authorityBegin_;
    }
    if (inText(uri.portText)) {
      url.portBegin_ = offset(uri.portText.first);
      url.portEnd_ = offset(uri.portText.afterLast);
    }
  }
  // Freed only after the last use of the parser's ranges; the offsets already taken are plain
  // numbers and do not depend on it.
  uriFreeUriMembersA(&uri);

  url.pathBegin_ = index;
  url.pathEnd_ = findOrEnd(text, "?#", index);
  if (url.pathEnd_ < text.size() && text[url.pathEnd_] == '?') {
    url.queryBegin_ = url.pathEnd_ + 1;
    url.queryEnd_ = findOrEnd(text, "#", url.queryBegin_);
  }
  // Neither the authority nor the path can contain "#", so searching from the end of the path
  // finds the first one, with or without a query.
  const std::size_t hash = text.find('#', url.pathEnd_);
  if (hash != std::string_view::npos) url.fragmentBegin_ = hash + 1;
  return url;
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
  std::string absolute;
  // An empty path therefore means the current directory, with a trailing "/".
  if (path.empty() || path.front() != '/') {
    absolute = currentDirectory();
    if (absolute.back() != '/') absolute.push_back('/');
  }
  absolute.append(path);
  if (isDirectory && absolute.back() != '/') absolute.push_back('/');
  // The input is a raw path, not an encoded one, so a file named "a%20b" becomes "a%2520b", and a
  // "?" or "#" in a name cannot end the path early.
  auto url = parse("file://" + percentEncoded(absolute, URLCharacterSet::urlPathAllowed()));
  precondition(url.has_value(), "URL::fileURL: encoded path did not parse");
  return *std::move(url);
}

// The view borrows text_ and must not outlive this URL. Callers check for npos first, as substr
// throws when begin lies past the end.
std::string_view URL::slice(std::size_t begin, std::size_t end) const {
  return std::string_view(text_).substr(begin, end - begin);
}

std::optional<std::string> URL::scheme() const {
  if (schemeEnd_ == npos) return std::nullopt;
  return std::string(slice(0, schemeEnd_));
}

std::optional<std::string> URL::percentEncodedUser() const {
  if (userBegin_ == npos) return std::nullopt;
  const std::string_view info = slice(userBegin_, userEnd_);
  // Without a colon, find gives npos and substr takes the whole userinfo as the user.
  return std::string(info.substr(0, info.find(':')));
}

std::optional<std::string> URL::percentEncodedPassword() const {
  if (userBegin_ == npos) return std::nullopt;
  const std::string_view info = slice(userBegin_, userEnd_);
  // The first colon separates, so "u:p:q" has the user "u" and the password "p:q".
  const std::size_t colon = info.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::string(info.substr(colon + 1));
}

std::optional<std::string> URL::percentEncodedHost() const {
  if (!hasAuthority()) return std::nullopt;
  return std::string(slice(hostBegin_, hostEnd_));
}

// Decoding comes after the split at ":", so an escaped colon stays in the name: "a%3Ab:c" gives
// the user "a:b".
std::optional<std::string> URL::user() const {
  const auto encoded = percentEncodedUser();
  if (!encoded) return std::nullopt;
  return percentDecodedBytes(*encoded);
}

std::optional<std::string> URL::password() const {
  const auto encoded = percentEncodedPassword();
  if (!encoded) return std::nullopt;
  return percentDecodedBytes(*encoded);
}

std::optional<std::string> URL::host() const {
  const auto encoded = percentEncodedHost();
  if (!encoded) return std::nullopt;
  return percentDecodedBytes(*encoded);
}

std::optional<int> URL::port() const {
  if (portBegin_ == npos || portBegin_ == portEnd_) return std::nullopt;
  const std::string_view digits = slice(portBegin_, portEnd_);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string_view URL::percentEncodedPath() const { return slice(pathBegin_, pathEnd_); }

// Trimming comes before decoding, so only slashes written as such are dropped: "/a/" gives "/a",
// but "/a%2F" gives "/a/".
std::string URL::path() const { return percentDecodedBytes(trimmedPath(percentEncodedPath())); }

std::optional<std::string> URL::query() const {
  if (queryBegin_ == npos) return std::nullopt;
  return std::string(slice(queryBegin_, queryEnd_));
}

std::optional<std::string> URL::fragment() const {
  if (fragmentBegin_ == npos) return std::nullopt;
  return std::string(slice(fragmentBegin_, text_.size()));
}

bool URL::isFileURL() const {
  const auto name = scheme();
  if (!name || name->size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so "FILE"
    // matches too.
    if ((static_cast<unsigned char>((*name)[i]) | 0x20) != "file"[i]) return false;
  }
  return true;
}

bool URL::hasDirectoryPath() const {
  const std::string_view encoded = percentEncodedPath();
  return !encoded.empty() && encoded.back() == '/';
}

// Splits the encoded path before decoding, so "%2F" does not separate, and skips empty pieces:
// "/a//b%2Fc/" gives "/", "a" and "b/c".
std::vector<std::string> URL::pathComponents() const {
  const std::string_view encoded = percentEncodedPath();
  std::vector<std::string> components;
  if (!encoded.empty() && encoded.front() == '/') components.emplace_back("/");
  std::size_t begin = 0;
  while (begin <= encoded.size()) {
    std::size_t end = encoded.find('/', begin);
    if (end == std::string_view::npos) end = encoded.size();
    if (end > begin) components.push_back(percentDecodedBytes(encoded.substr(begin, end - begin)));
    // When the last piece ended at the end of the path, this steps past the size and ends the
    // loop.
    begin = end + 1;
  }
  return components;
}

std::string URL::lastPathComponent() const {
  auto components = pathComponents();
  return components.empty() ? std::string() : std::move(components.back());
}

std::string URL::pathExtension() const {
  const std::string last = lastPathComponent();
  const std::size_t dot = extensionDot(last);
  return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

// The path must already be percent-encoded; a bare space, for example, would make the new text
// fail to parse and trip the check below.
URL URL::replacingPath(std::string_view encodedPath) const {
  // Keep the new path from being read as something else (RFC 3986, 4.2 and
  // 5.3): after an authority it must be absolute; without one it must not
  // start with "//", and a relative one must not start with "name:".
  std::string_view guard;
  // With an authority, "a" becomes "/a". Without one, "//b" becomes "/.//b", and with no scheme
  // either, "a:b" becomes "./a:b", while "a/b:c" needs no guard because its colon is past the
  // first "/".
  if (hasAuthority()) {
    if (!encodedPath.empty() && encodedPath.front() != '/') guard = "/";
  } else if (encodedPath.substr(0, 2) == "//") {
    guard = "/.";
  } else if (schemeEnd_ == npos &&
             encodedPath.substr(0, encodedPath.find('/')).find(':') != std::string_view::npos) {
    guard = "./";
  }
  std::string text = text_.substr(0, pathBegin_);
  text += guard;
  text += encodedPath;
  text.append(text_, pathEnd_);
  // The offsets behind the path may have shifted, so the new text is parsed afresh rather than
  // patching them.
  auto url = parse(text);
  precondition(url.has_value(), "URL: path edit produced an invalid URL");
  return *std::move(url);
}

URL URL::appendingPathComponent(std::string_view component) const {
  std::string path(percentEncodedPath());
  std::string encoded = percentEncoded(component, URLCharacterSet::urlPathAllowed());
  // An empty path gets a "/" only after an authority; in a relative reference it would turn "a"
  // into the absolute "/a".
  if (path.empty() ? hasAuthority() : path.back() != '/') path.push_back('/');
  // One leading slash is dropped so that "/a/" with "/b" gives "/a/b" and not "/a//b".
  if (!encoded.empty() && encoded.front() == '/') encoded.erase(0, 1);
  return replacingPath(path + encoded);
}

URL URL::deletingLastPathComponent() const {
  const std::string_view path = trimmedPath(percentEncodedPath());
  if (path.empty() || path == "/") return *this;
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Cutting off ".." would lead down instead of up, so another step is added: ".." becomes
  // "../../".
  if (last == "..") return replacingPath(std::string(path) + "/../");
  // An empty path will not do here: if the URL is just "a", the text would be empty, which parse
  // refuses.
  if (slash == std::string_view::npos) return replacingPath("./");
  return replacingPath(path.substr(0, slash + 1));
}

URL URL::appendingPathExtension(std::string_view pathExtension) const {
  const std::string_view whole = percentEncodedPath();
  const std::string_view path = trimmedPath(whole);
  if (path.empty() || path == "/" || pathExtension.empty()) return *this;
  std::string result(path);
  result += '.';
  // "/" is escaped too, so the extension cannot start a new component.
  result += percentEncoded(pathExtension, URLCharacterSet::urlPathAllowed().removing("/"));
  // Puts the trimmed slashes back, so "/dir/" with "app" gives "/dir.app/".
  result += whole.substr(path.size());
  return replacingPath(result);
}

URL URL::deletingPathExtension() const {
  const std::string_view whole = percentEncodedPath();
  const std::string_view path = trimmedPath(whole);
  const std::size_t slash = path.rfind('/');
  const std::size_t lastBegin = slash == std::string_view::npos ? 0 : slash + 1;
  // Only the last component is searched, so the dot in "/a.b/c" is ignored. The index counts from
  // lastBegin: in "/x.tar.gz" it is 5, and the cut at 1 + 5 leaves "/x.tar".
  const std::size_t dot = extensionDot(path.substr(lastBegin));
  if (dot == std::string_view::npos) return *this;
  std::string result(path.substr(0, lastBegin + dot));
  result += whole.substr(path.size());
  return replacingPath(result);
}

}  // namespace nimbrel
