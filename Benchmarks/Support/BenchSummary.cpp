#include "Benchmarks/Support/BenchSummary.h"

#include <simdjson.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "FileSystem/Directories.h"
#include "FileSystem/Files.h"
#include "Foundation/SystemError.h"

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
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

std::string mergeSummary(const std::string& path,
                         const std::vector<std::pair<std::string, double>>& figures) {
  // Keys in file order, each with its value as JSON text.
  std::vector<std::pair<std::string, std::string>> entries;
  auto existing = readFileText(path);
  if (!existing) {
    const auto* error = existing.error().as<SystemError>();
    if (error == nullptr || error->errnoValue() != ENOENT) return existing.error().description();
  } else if (existing->find_first_not_of(" \t\r\n") != std::string::npos) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(*existing).get(root) != simdjson::SUCCESS) return path + " is not valid JSON";
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) return path + " is not a JSON object";
    for (auto field : object) {
      entries.emplace_back(std::string(field.key), simdjson::minify(field.value));
    }
  }
  for (const auto& [key, value] : figures) {
    bool replaced = false;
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
  if (!parent.empty()) {
    if (auto made = createDirectories(parent, 0755); !made) return made.error().description();
  }
  if (auto written = writeFileAtomically(path, out); !written) {
    return written.error().description();
  }
  return {};
}

}  // namespace nimbrel::bench
