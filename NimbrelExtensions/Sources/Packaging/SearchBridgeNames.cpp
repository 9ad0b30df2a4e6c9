#include "Packaging/SearchBridgeNames.h"

#include <cctype>
#include <cstddef>

namespace nimbrel {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string runnerObjectPath(std::string_view name) {
  std::string path(kSearchBridgeRunnerPathPrefix);
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && std::isalnum(byte) != 0) {
      path.push_back(c);
    } else {
      path.push_back('_');
      path.push_back(kHexDigits[byte >> 4]);
      path.push_back(kHexDigits[byte & 0xf]);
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
    if (index + 2 >= escaped.size()) return {};
    const int high = hexValue(escaped[index + 1]);
    const int low = hexValue(escaped[index + 2]);
    if (high < 0 || low < 0) return {};
    name.push_back(static_cast<char>(high * 16 + low));
    index += 2;
  }
  return name;
}

std::string runnerFileName(std::string_view name) {
  return "nimbrel-" + std::string(name) + ".desktop";
}

}  // namespace nimbrel
