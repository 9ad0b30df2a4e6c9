/*
 * Escapes an extension name into a bus object path, reads it back, and builds the runner file's
 * name. An underscore in a name is itself escaped, as "_5f", so in a path "_" can only begin an
 * escape.
 */
#include "Packaging/SearchBridgeNames.h"

#include <cctype>
#include <cstddef>
#include <cstdint>

#include "Foundation/Hex.h"

namespace nimbrel {
namespace {

// The value of a lower-case hex digit, as the escapes are written; -1 for
// anything else, so each name has one path.
int lowerHexValue(char c) { return (c >= 'A' && c <= 'F') ? -1 : hexDigitValue(c); }

}  // namespace

std::string runnerObjectPath(std::string_view name) {
  std::string path(kSearchBridgeRunnerPathPrefix);
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // The range check escapes the bytes of non-ASCII characters whatever the C locale counts as a
    // letter: "é" becomes "_c3_a9".
    if (byte < 0x80 && std::isalnum(byte) != 0) {
      path.push_back(c);
    } else {
      path.push_back('_');
      appendHexByte(path, static_cast<std::uint8_t>(byte));
    }
  }
  return path;
}

std::string extensionNameFromRunnerPath(std::string_view path) {
  if (!path.starts_with(kSearchBridgeRunnerPathPrefix)) return {};
  const std::string_view escaped = path.substr(kSearchBridgeRunnerPathPrefix.size());
  std::string name;
  for (std::size_t index = 0; index < escaped.size(); ++index) {
    const char c = escaped[index];
    if (c != '_') {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0) return {};
      name.push_back(c);
      continue;
    }
    // Both digits must lie inside the path: "_2d" at its end passes, "_2" does not.
    if (index + 2 >= escaped.size()) return {};
    const int high = lowerHexValue(escaped[index + 1]);
    const int low = lowerHexValue(escaped[index + 2]);
    if (high < 0 || low < 0) return {};
    name.push_back(static_cast<char>(high * 16 + low));
    // Steps over the two digits; the loop's own increment steps over the "_".
    index += 2;
  }
  return name;
}

std::string runnerFileName(std::string_view name) {
  return "nimbrel-" + std::string(name) + ".desktop";
}

}  // namespace nimbrel
