#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// An RFC 3986 URI reference (absolute like "https://host/a?b#c", or relative
// like "www.example.com" or "../x"), kept as the exact text it was made from.
// Parts are read from that text on demand; "percent-encoded" accessors give
// them as written, the others decode "%XX" escapes. An immutable value, safe
// to copy and share between threads.
class URL {
 public:
  // Parses `text` as a URI reference. Absent for the empty text and for text
  // that is not valid RFC 3986 (spaces, non-ASCII, a stray "%", ...).
  static std::optional<URL> parse(std::string_view text);

  // A "file://" URL for a file-system path; a relative path is taken from the
  // current directory. `isDirectory` adds a trailing "/" when missing. Bytes
  // that may not stand in a path are percent-encoded; never fails.
  static URL fileURL(std::string_view path, bool isDirectory = false);

  const std::string& absoluteString() const { return text_; }
  const std::string& description() const { return text_; }

  // The scheme as written ("https"), absent for a relative reference.
  std::optional<std::string> scheme() const;
  // True when the text has an authority ("//..."), even an empty one.
  bool hasAuthority() const { return authorityBegin_ != npos; }
  // The user name and password of the authority, decoded; absent when the
  // authority has no "user@" (or no ":password" in it).
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  // The host without IPv6 brackets, decoded; absent without an authority.
  std::optional<std::string> host() const;
  // The same three parts as written.
  std::optional<std::string> percentEncodedUser() const;
  std::optional<std::string> percentEncodedPassword() const;
  std::optional<std::string> percentEncodedHost() const;
  // The port number; absent when none is written or it does not fit an int.
  std::optional<int> port() const;
  // The path decoded, without a trailing "/" (the root path stays "/").
  std::string path() const;
  std::string_view percentEncodedPath() const;
  // The query without "?", as written; absent when the text has no "?".
  std::optional<std::string> query() const;
  // The fragment without "#", as written; absent when the text has no "#".
  std::optional<std::string> fragment() const;

  bool isFileURL() const;
  // True when the path ends with "/".
  bool hasDirectoryPath() const;

  // The decoded path split at "/"; an absolute path starts with "/".
  std::vector<std::string> pathComponents() const;
  // The last of `pathComponents()`, or "" for an empty path.
  std::string lastPathComponent() const;
  // The text after the last "." of the last component; "" when there is
  // none, when the only "." starts the name (".profile") or ends it.
  std::string pathExtension() const;

  // The path extended by "/" and `component` (percent-encoded as a path; a
  // "/" inside it separates further components). Query and fragment stay.
  URL appendingPathComponent(std::string_view component) const;
  // The path without its last component, ending in "/"; a root or empty path
  // stays as it is, and a relative single component gives "./".
  URL deletingLastPathComponent() const;
  // The last component followed by "." and `pathExtension`.
  URL appendingPathExtension(std::string_view pathExtension) const;
  // The last component without its extension and the "." before it.
  URL deletingPathExtension() const;

  bool operator==(const URL& other) const { return text_ == other.text_; }

 private:
  static constexpr std::size_t npos = std::string::npos;

  URL() = default;
  std::string_view slice(std::size_t begin, std::size_t end) const;
  // The same URL with its percent-encoded path replaced.
  URL replacingPath(std::string_view encodedPath) const;

  std::string text_;
  std::size_t schemeEnd_ = npos;  // index of the ":" after the scheme
  std::size_t authorityBegin_ = npos, authorityEnd_ = npos;
  std::size_t userBegin_ = npos, userEnd_ = npos;  // userinfo, absent without "@"
  std::size_t hostBegin_ = npos, hostEnd_ = npos;
  std::size_t portBegin_ = npos, portEnd_ = npos;
  std::size_t pathBegin_ = 0, pathEnd_ = 0;
  std::size_t queryBegin_ = npos, queryEnd_ = npos;  // after the "?"
  std::size_t fragmentBegin_ = npos;                 // after the "#"
};

}  // namespace nimbrel
