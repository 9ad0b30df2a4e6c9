/*
 * Implements header access for HTTP requests and responses, on top of ASCII-only case folding that
 * ignores the locale. Fields sit in a vector searched from the front, which preserves their order.
 * Both request setters search before they append, and that keeps each name unique.
 */
#include "URL/URLRequest.h"

#include <algorithm>

namespace nimbrel {

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  // Passing both ends makes a difference in length compare as unequal instead of reading past the
  // shorter text.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::string lowercasedASCII(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return result;
}

// The iterator is good only until `headers_` next grows or loses an element.
std::vector<URLRequest::HeaderField>::iterator URLRequest::find(std::string_view field) {
  return std::find_if(headers_.begin(), headers_.end(), [field](const HeaderField& h) {
    return equalsIgnoringASCIICase(h.first, field);
  });
}

std::optional<std::string> URLRequest::value(std::string_view field) const {
  for (const auto& [name, value] : headers_) {
    if (equalsIgnoringASCIICase(name, field)) return value;
  }
  return std::nullopt;
}

void URLRequest::setValue(std::optional<std::string> value, std::string_view field) {
  const auto found = find(field);
  if (!value) {
    if (found != headers_.end()) headers_.erase(found);
  } else if (found != headers_.end()) {
    // Only the value changes, so the first spelling of the name stays.
    found->second = std::move(*value);
  } else {
    headers_.emplace_back(std::string(field), std::move(*value));
  }
}

void URLRequest::addValue(std::string_view value, std::string_view field) {
  const auto found = find(field);
  if (found == headers_.end()) {
    headers_.emplace_back(std::string(field), std::string(value));
  } else {
    // Adding "b" to a field holding "a" gives "a, b".
    found->second += ", ";
    found->second += value;
  }
}

// If `headerFields` repeats a name, the first entry wins.
std::optional<std::string> HTTPURLResponse::value(std::string_view field) const {
  for (const auto& [name, value] : headerFields) {
    if (equalsIgnoringASCIICase(name, field)) return value;
  }
  return std::nullopt;
}

}  // namespace nimbrel
