/*
 * Updates a JSON object on disk in three steps: the old file is parsed into a list of keys and
 * value texts, the new figures overwrite or extend that list, and the result goes to a temporary
 * file that is renamed over the old one. Values taken from the old file stay minified text
 * throughout, so nested objects and arrays need no handling of their own.
 */
#include "Benchmarks/Dispatch/BenchSummary.h"

#include <simdjson.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nimbrel::bench {
namespace {

std::string jsonString(std::string_view text) {
  std::string out(1, '"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string number(double value) {
  // JSON has no spelling for NaN or infinity.
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Six significant digits: 1234567 is written as 1.23457e+06.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string mergeSummary(const std::string& path,
                         const std::vector<std::pair<std::string, double>>& figures) {
  // Keys in file order, each with its value as JSON text.
  std::vector<std::pair<std::string, std::string>> entries;
  std::ifstream existing(path, std::ios::binary);
  if (existing) {
    std::stringstream buffer;
    buffer << existing.rdbuf();
    const std::string text = buffer.str();
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
      simdjson::dom::parser parser;
      simdjson::dom::element root;
      if (parser.parse(text).get(root) != simdjson::SUCCESS) return path + " is not valid JSON";
      simdjson::dom::object object;
      if (root.get_object().get(object) != simdjson::SUCCESS) return path + " is not a JSON object";
      for (auto field : object) {
        entries.emplace_back(std::string(field.key), simdjson::minify(field.value));
      }
    }
  }
  for (const auto& [key, value] : figures) {
    bool replaced = false;
    // The loop runs on after a match, so a key that occurs twice in the file gets the new value in
    // both places.
    for (auto& entry : entries) {
      if (entry.first == key) {
        entry.second = number(value);
        replaced = true;
      }
    }
    if (!replaced) entries.emplace_back(key, number(value));
  }

  std::string out = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += i == 0 ? "\n  " : ",\n  ";
    out += jsonString(entries[i].first);
    out += ": ";
    out += entries[i].second;
  }
  out += entries.empty() ? "}\n" : "\n}\n";
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  const std::string temporary = path + ".tmp";
  {
    // The enclosing block closes the stream before the rename below.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return "cannot write " + temporary;
    file << out;
    if (!file.flush()) return "cannot write " + temporary;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return "cannot replace " + path;
  return {};
}

}  // namespace nimbrel::bench
