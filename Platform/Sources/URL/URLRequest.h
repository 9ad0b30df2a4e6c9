#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/Value.h"
#include "URL/URL.h"

namespace nimbrel {

// An HTTP request as a value: the URL, the method, the header fields in the
// order they were first set, and the body. Header names compare without
// regard to case, as HTTP defines them. A plain value; no I/O.
class URLRequest {
 public:
  using HeaderField = std::pair<std::string, std::string>;

  URLRequest() = default;
  explicit URLRequest(URL requestURL) : url(std::move(requestURL)) {}

  std::optional<URL> url;
  // "GET", "POST", ...; absent when never set.
  std::optional<std::string> httpMethod;
  std::optional<Data> httpBody;

  // The header fields in order, each name once (with the spelling it was
  // first set with).
  const std::vector<HeaderField>& allHTTPHeaderFields() const { return headers_; }
  // The value of `field`, found without regard to case.
  std::optional<std::string> value(std::string_view field) const;
  // Sets `field` to `value`, keeping its place when it is already there;
  // absent removes the field.
  void setValue(std::optional<std::string> value, std::string_view field);
  // Appends `value` to the field's value after ", " (HTTP's list form), or
  // adds the field when it is missing.
  void addValue(std::string_view value, std::string_view field);

  bool operator==(const URLRequest&) const = default;

 private:
  std::vector<HeaderField>::iterator find(std::string_view field);

  std::vector<HeaderField> headers_;
};

// The HTTP part of a server's answer: the status code and header fields.
// A plain value.
struct HTTPURLResponse {
  std::optional<URL> url;
  int statusCode = 0;
  std::vector<URLRequest::HeaderField> headerFields;

  // The value of `field`, found without regard to case.
  std::optional<std::string> value(std::string_view field) const;
};

// True when `a` and `b` are equal ignoring ASCII case (HTTP header names).
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);
// `text` with A-Z made a-z and every other byte kept (host and header names).
std::string lowercasedASCII(std::string_view text);

}  // namespace nimbrel
