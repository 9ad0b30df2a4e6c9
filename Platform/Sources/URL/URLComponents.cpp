/*
 * Takes a URL apart into editable fields and puts it together again. The constructor copies the
 * parts as the URL accessors give them, and string writes them back in order, then parses its own
 * result and compares it with the fields before returning it. The query is stored only in encoded
 * form: queryItems decodes it on each call, and setQueryItems replaces it.
 */
#include "URL/URLComponents.h"

#include "URL/PercentEncoding.h"

namespace nimbrel {
namespace {

// Query items must keep "&" and "=" (their separators), "+" (which form
// decoders read as a space) and "#" from standing bare.
URLCharacterSet queryItemAllowed() { return URLCharacterSet::urlQueryAllowed().removing("&=+#"); }

// Falls back for the whole piece: one bad escape leaves the good ones in that piece undecoded as
// well.
std::string decodedOrWritten(std::string_view piece) {
  auto decoded = removingPercentEncoding(piece);
  return decoded ? *std::move(decoded) : std::string(piece);
}

}  // namespace

URLComponents::URLComponents(const URL& url)
    : scheme(url.scheme()),
      percentEncodedUser(url.percentEncodedUser()),
      percentEncodedPassword(url.percentEncodedPassword()),
      percentEncodedHost(url.percentEncodedHost()),
      port(url.port()),
      percentEncodedPath(url.percentEncodedPath()),
      percentEncodedQuery(url.query()),
      percentEncodedFragment(url.fragment()) {}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
  auto url = URL::parse(text);
  if (!url) return std::nullopt;
  return URLComponents(*url);
}

// Splits before decoding, so escaped separators stay inside their item: "a=1&b&c=x%3Dy" gives a
// with "1", b without a value and c with "x=y".
std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
  if (!percentEncodedQuery) return std::nullopt;
  std::vector<URLQueryItem> items;
  const std::string_view query = *percentEncodedQuery;
  // Without this return the loop would make one item with an empty name, as it does for the piece
  // after the "&" in "a&".
  if (query.empty()) return items;
  std::size_t begin = 0;
  while (true) {
    std::size_t end = query.find('&', begin);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(begin, end - begin);
    const std::size_t equals = piece.find('=');
    URLQueryItem item;
    // Without "=", equals is npos and substr takes the whole piece as the name.
    item.name = decodedOrWritten(piece.substr(0, equals));
    if (equals != std::string_view::npos) item.value = decodedOrWritten(piece.substr(equals + 1));
    items.push_back(std::move(item));
    if (end == query.size()) break;
    begin = end + 1;
  }
  return items;
}

// An empty list differs from an absent one: it leaves an empty query, which string writes as a
// bare "?".
void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
  if (!items) {
    percentEncodedQuery.reset();
    return;
  }
  const URLCharacterSet allowed = queryItemAllowed();
  std::string query;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const URLQueryItem& item = (*items)[i];
    if (i > 0) query += '&';
    query += percentEncoded(item.name, allowed);
    if (item.value) {
      query += '=';
      query += percentEncoded(*item.value, allowed);
    }
  }
  percentEncodedQuery = std::move(query);
}

std::optional<std::string> URLComponents::string() const {
  std::string text;
  if (scheme) {
    text += *scheme;
    text += ':';
  }
  if (percentEncodedHost) {
    text += "//";
    // A password without a user is not written, so the comparison at the end finds it missing and
    // string returns nothing.
    if (percentEncodedUser) {
      text += *percentEncodedUser;
      if (percentEncodedPassword) {
        text += ':';
        text += *percentEncodedPassword;
      }
      text += '@';
    }
    // The host is stored without brackets, so a colon in it shows that they must be put back:
    // "::1" becomes "[::1]".
    const bool ipv6 = percentEncodedHost->find(':') != std::string::npos;
    if (ipv6) text += '[';
    text += *percentEncodedHost;
    if (ipv6) text += ']';
    if (port) {
      text += ':';
      text += std::to_string(*port);
    }
  } else if (percentEncodedUser || percentEncodedPassword || port) {
    // Only an authority can carry these parts, and without a host none is written.
    return std::nullopt;
  }
  text += percentEncodedPath;
  if (percentEncodedQuery) {
    text += '?';
    text += *percentEncodedQuery;
  }
  if (percentEncodedFragment) {
    text += '#';
    text += *percentEncodedFragment;
  }
  // Reading the text back must give the same parts; otherwise a part would
  // silently change meaning (a path glued to the host, a "//" path read as
  // an authority, a "name:" path read as a scheme).
  auto url = URL::parse(text);
  // The host "h" with the path "a" would give "//ha", which reads back as the host "ha" and is
  // refused. Fields that are all absent or empty give an empty text, which does not parse either.
  if (!url || URLComponents(*url) != *this) return std::nullopt;
  return text;
}

std::optional<URL> URLComponents::url() const {
  auto text = string();
  if (!text) return std::nullopt;
  return URL::parse(*text);
}

}  // namespace nimbrel
