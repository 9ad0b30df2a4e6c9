#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "URL/URL.h"

namespace nimbrel {

// One name/value pair of a URL query. The value is absent for an item
// written without "=" ("?flag"), and empty for "?flag=".
struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;

  bool operator==(const URLQueryItem&) const = default;
};

// The parts of a URL, to read or edit one at a time and build a new URL
// from. Every text field holds its part percent-encoded as it stands in the
// URL; `queryItems` reads and writes the query decoded. A plain value.
struct URLComponents {
  std::optional<std::string> scheme;
  std::optional<std::string> percentEncodedUser;
  std::optional<std::string> percentEncodedPassword;
  // Present (possibly empty, as in "file:///") exactly when there is an
  // authority; IPv6 addresses are kept without their brackets.
  std::optional<std::string> percentEncodedHost;
  std::optional<int> port;
  std::string percentEncodedPath;
  std::optional<std::string> percentEncodedQuery;
  std::optional<std::string> percentEncodedFragment;

  URLComponents() = default;
  // The parts of `url`, taken as written (not resolved against any base).
  explicit URLComponents(const URL& url);
  // The parts of `text`; absent when it is not a URL (`URL::parse`).
  static std::optional<URLComponents> parse(std::string_view text);

  // The query split at "&" into items, each split at its first "="; names
  // and values decoded ("+" stays "+"; a piece that does not decode to UTF-8
  // is kept as written). Absent when there is no query; an empty query gives
  // no items.
  std::optional<std::vector<URLQueryItem>> queryItems() const;
  // Replaces the whole query by `items`, percent-encoding each name and value
  // so that it reads back unchanged ("&", "=", "+" and "#" included); absent
  // removes the query.
  void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

  // The URL text of these parts. Absent when they do not make a URL that
  // reads back as the same parts (a relative path after a host, a path
  // starting with "//" without a host, ...).
  std::optional<std::string> string() const;
  std::optional<URL> url() const;

  bool operator==(const URLComponents&) const = default;
};

}  // namespace nimbrel
