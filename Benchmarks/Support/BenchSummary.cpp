/*
 * Reads the whole summary, lays the new figures over it and writes the whole object back. Every
 * failure returns its text at once, and the write comes last, so an early error leaves the file as
 * it was.
 */
#include "Benchmarks/Support/BenchSummary.h"

#include <cerrno>
#include <cmath>

#include "FileSystem/Directories.h"
#include "FileSystem/Files.h"
#include "Foundation/SystemError.h"
#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"

namespace nimbrel::bench {

std::string mergeSummary(const std::string& path,
                         const std::vector<std::pair<std::string, double>>& figures) {
  Dictionary summary;
  auto existing = readFileText(path);
  if (!existing) {
    const auto* error = existing.error().as<SystemError>();
    // Only a missing file counts as empty. Any other read error stops here, or the write below
    // could replace existing figures that could not be read.
    if (error == nullptr || error->errnoValue() != ENOENT) return existing.error().description();
  } else if (existing->find_first_not_of(" \t\r\n") != std::string::npos) {
    auto parsed = parseJSON(*existing);
    if (!parsed) return path + " is not valid JSON: " + parsed.error().description();
    if (parsed->dictionaryValue() == nullptr) return path + " is not a JSON object";
    summary = *parsed->dictionaryValue();
  }
  for (const auto& [key, figure] : figures) {
    // JSON has no number for NaN or infinity.
    summary.set(key, std::isfinite(figure) ? Value(figure) : Value());
  }
  JSONWriteOptions options;
  options.prettyPrinted = true;
  options.withoutEscapingSlashes = true;
  auto text = writeJSON(Value(std::move(summary)), options);
  if (!text) return text.error().description();
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name such as "summary.json" has an empty parent, so there is nothing to create.
  if (!parent.empty()) {
    if (auto made = createDirectories(parent, 0755); !made) return made.error().description();
  }
  if (auto written = writeFileAtomically(path, *text + "\n"); !written) {
    return written.error().description();
  }
  return {};
}

}  // namespace nimbrel::bench
