/*
 * Reads the network hosts and files an extension declares under "permissions" in its manifest, and
 * matches hosts against the declared patterns. `permissionsOfPackage` finds the manifest on disk
 * and passes it to `fromManifest`, which runs `readList` once for each list with a function that
 * explains what is wrong with an entry. Such a function returns an empty string for a good entry.
 * Network entries are stored in lower case, which `hostPatternMatches` relies on when it compares
 * them with a lowercased host.
 */
#include "Packaging/ExtensionPermissions.h"

#include <cctype>
#include <string>
#include <system_error>
#include <utility>

#include "Errors/NimbrelError.h"
#include "FileSystem/Files.h"
#include "JSON/JSONParser.h"
#include "Packaging/ExtensionPackage.h"
#include "Packaging/FileContents.h"
#include "Packaging/PackageFiles.h"
#include "URL/URLRequest.h"

namespace nimbrel {
namespace {

// One part of a host name between dots: 1 to 63 letters, digits or hyphens, with no hyphen at
// either end. The empty test comes first because `front` and `back` need a character.
bool isLabel(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
    return false;
  }
  for (char c : label) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  }
  return true;
}

// Splits at the dots and needs a valid label each time, so "a..b" and "example.com." fail on an
// empty label. A single label such as "localhost" passes, and so does a dotted IPv4 address, whose
// parts are digits.
bool isHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  for (std::size_t start = 0;;) {
    const auto dot = name.find('.', start);
    if (!isLabel(name.substr(start, dot == std::string_view::npos ? dot : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool isIPv6Literal(std::string_view text) {
  // Four characters is the length of "[::]", the shortest address in brackets.
  if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
  for (char c : text.substr(1, text.size() - 2)) {
    if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
  }
  return true;
}

// Why `pattern` is not a host pattern, or empty when it is one.
std::string hostPatternProblem(std::string_view pattern) {
  if (isIPv6Literal(pattern)) return {};
  if (pattern.starts_with("*.")) {
    const std::string_view domain = pattern.substr(2);
    if (!isHostName(domain)) return "must be a host name after \"*.\"";
    // "*.org" leaves "org", which has no dot and is refused; "*.example.org" leaves "example.org"
    // and is accepted.
    if (domain.find('.') == std::string_view::npos) {
      return "covers a whole top-level domain; name a domain such as \"*.example.org\"";
    }
    return {};
  }
  if (isHostName(pattern)) return {};
  return "must be a host name such as \"api.example.com\" or \"*.example.org\" (no scheme, port "
         "or path)";
}

// Whether `entry` starts with "$NAME" or "${NAME}", alone or before a "/".
bool startsWithVariable(std::string_view entry, std::string_view name) {
  if (!entry.starts_with('$')) return false;
  std::string_view rest = entry.substr(1);
  const bool braced = rest.starts_with('{');
  if (braced) rest.remove_prefix(1);
  if (!rest.starts_with(name)) return false;
  // What follows the name decides: "$HOME/notes" leaves "/notes" and matches, while "$HOMEPAGE"
  // leaves "PAGE" and does not. With a brace, the closing one must come directly after the name.
  rest.remove_prefix(name.size());
  if (braced) {
    if (!rest.starts_with('}')) return false;
    rest.remove_prefix(1);
  }
  return rest.empty() || rest.front() == '/';
}

// Why `entry` is not a "files" entry, or empty when it is one.
std::string fileEntryProblem(std::string_view entry) {
  bool rooted = entry.starts_with("/") || entry == "~" || entry.starts_with("~/");
  for (const char* name :
       {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    rooted = rooted || startsWithVariable(entry, name);
  }
  if (!rooted) {
    return "must be an absolute path or start with ~, $HOME, $XDG_CONFIG_HOME, $XDG_DATA_HOME, "
           "$XDG_CACHE_HOME or $XDG_STATE_HOME";
  }
  // Compares whole components, so "/a/../b" is refused but "/a..b" is not. For an entry ending in
  // "/", start reaches `entry.size()`, where `substr` is still valid and gives an empty component.
  for (std::size_t start = 0; start <= entry.size();) {
    const auto slash = entry.find('/', start);
    const auto component = entry.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (component == "..") return "must not contain \"..\"";
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A NUL would end the path early in system calls taking C strings, so the file opened could
  // differ from the entry shown.
  if (entry.find('\0') != std::string_view::npos) return "must not contain a NUL character";
  return {};
}

NimbrelError malformed(const std::string& where, const std::string& problem) {
  return NimbrelError("the manifest key \"" + where + "\" " + problem);
}

// A missing key gives an empty list, but a key that is present must hold an array of strings. The
// first bad entry fails the whole list, and its message names the position, as in
// "permissions.network[0]".
Result<std::vector<std::string>> readList(const Dictionary& permissions, const std::string& key,
                                          std::string (*problemOf)(std::string_view),
                                          bool lowerCase) {
  std::vector<std::string> entries;
  const Value* list = permissions.find(key);
  if (list == nullptr) return entries;
  const std::string where = "permissions." + key;
  const Value::Array* array = list->arrayValue();
  if (array == nullptr) return malformed(where, "must be an array of strings");
  for (std::size_t index = 0; index < array->size(); ++index) {
    const std::string at = where + "[" + std::to_string(index) + "]";
    const std::string* text = (*array)[index].stringValue();
    if (text == nullptr) return malformed(at, "must be a string");
    // Host names ignore case and are lowercased before the check; file paths keep their case,
    // since it can distinguish files. The message below quotes the text as the manifest wrote it.
    std::string entry = lowerCase ? lowercasedASCII(*text) : *text;
    if (const std::string problem = problemOf(entry); !problem.empty()) {
      return malformed(at, problem + ", got \"" + *text + "\"");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

NimbrelError fileError(const std::filesystem::path& file, const Error& error) {
  return nimbrelError(error, "Could not read the permissions of " + file.string() + ": " +
                                 error.localizedDescription());
}

}  // namespace

// A manifest that is not an object, or has no "permissions" key, gives empty lists and no error.
// Once the key is there, a malformed value fails, so a mistake in it is not mistaken for declaring
// nothing.
Result<ExtensionPermissions> ExtensionPermissions::fromManifest(const Value& manifest) {
  ExtensionPermissions permissions;
  const Dictionary* object = manifest.dictionaryValue();
  if (object == nullptr) return permissions;
  const Value* declared = object->find("permissions");
  if (declared == nullptr) return permissions;
  const Dictionary* keys = declared->dictionaryValue();
  if (keys == nullptr) {
    return malformed("permissions",
                     "must be an object such as {\"network\": [\"api.example.com\"], \"files\": "
                     "[\"~/notes.txt\"]}");
  }
  auto network = readList(*keys, "network", hostPatternProblem, /*lowerCase=*/true);
  if (!network) return network.error();
  auto files = readList(*keys, "files", fileEntryProblem, /*lowerCase=*/false);
  if (!files) return files.error();
  permissions.network = std::move(*network);
  permissions.files = std::move(*files);
  return permissions;
}

// Both keys are written even when their lists are empty, in the shape that `fromManifest` reads
// under "permissions".
Value ExtensionPermissions::value() const {
  Dictionary keys;
  const auto list = [](const std::vector<std::string>& entries) {
    Value::Array array;
    for (const auto& entry : entries) array.emplace_back(entry);
    return Value(std::move(array));
  };
  keys.set("network", list(network));
  keys.set("files", list(files));
  return Value(std::move(keys));
}

// Expects `pattern` in lower case, as `fromManifest` stores it; only the host is lowercased here.
bool hostPatternMatches(std::string_view pattern, std::string_view host) {
  const std::string name = lowercasedASCII(host);
  if (pattern.starts_with("*.")) {
    // Keeping the dot makes the match end at a label boundary: "api.example.org" matches
    // "*.example.org", "badexample.org" does not. "example.org" is 11 characters against the 12 of
    // ".example.org", so the domain itself is not covered and needs its own entry.
    const std::string_view domain = pattern.substr(1);  // ".example.org"
    return name.size() > domain.size() && std::string_view(name).ends_with(domain);
  }
  // The pattern keeps its brackets but the host may come without them, so "[::1]" matches both
  // "[::1]" and "::1".
  if (isIPv6Literal(pattern)) return "[" + name + "]" == pattern || name == pattern;
  return name == pattern;
}

// Accepts a package directory, whose manifest file is the manifest itself, or a single JSON file,
// which holds it under "manifest".
Result<ExtensionPermissions> permissionsOfPackage(const std::filesystem::path& path) {
  std::error_code ignored;
  // The `error_code` overload does not throw. A path that cannot be examined counts as a file, and
  // the read below then reports the failure.
  const bool directory = std::filesystem::is_directory(path, ignored);
  const std::filesystem::path file = directory ? path / kPackageManifestFileName : path;
  auto bytes = directory ? readRegularFileInside(path, kPackageManifestFileName,
                                                 ExtensionPackage::kMaximumEncodedSize)
                         : readRegularFileData(path, ExtensionPackage::kMaximumEncodedSize);
  if (!bytes) return fileError(file, bytes.error());
  auto parsed = parseJSON(textView(*bytes));
  if (!parsed) return fileError(file, parsed.error());
  // Points into `parsed`, which must outlive it. A file without a "manifest" key gives null here
  // and ends up with empty permissions.
  const Value* manifest = directory ? &*parsed : parsed->find("manifest");
  auto permissions = ExtensionPermissions::fromManifest(manifest ? *manifest : Value());
  if (!permissions) {
    // The message from `fromManifest` names the key but not the file, so the path is put in front.
    return nimbrelError(permissions.error(),
                        file.string() + ": " + permissions.error().localizedDescription());
  }
  return permissions;
}

}  // namespace nimbrel
