/*
 * Loads the object at path into a Dictionary, sets the figures on it and writes it back
 * pretty-printed. The file is opened for truncation only once the new JSON text exists, so a parse
 * or serialisation error leaves the old content in place.
 */
#include "Benchmarks/Extensions/ExtensionsSummary.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "JSON/JSONParser.h"
#include "JSON/JSONWriter.h"

namespace nimbrel::bench {

std::string mergeExtensionsSummary(const std::string& path,
                                   const std::vector<std::pair<std::string, double>>& figures) {
  Dictionary summary;
  if (std::ifstream existing{path, std::ios::binary}) {
    std::stringstream buffer;
    buffer << existing.rdbuf();
    const std::string text = buffer.str();
    // A blank file counts as an empty object instead of reaching the parser.
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
      Result<Value> parsed = parseJSON(text);
      if (!parsed || parsed->dictionaryValue() == nullptr) {
        return path + " does not hold a JSON object";
      }
      summary = std::move(*parsed->dictionaryValue());
    }
  }
  for (const auto& [name, figure] : figures) {
    // A default-constructed Value stands for null here.
    summary.set(name, std::isfinite(figure) ? Value(figure) : Value());
  }
  JSONWriteOptions options;
  options.prettyPrinted = true;
  Result<std::string> json = writeJSON(Value(std::move(summary)), options);
  if (!json) return json.error().description();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *json << '\n';
  if (!out) return "cannot write " + path;
  return {};
}

}  // namespace nimbrel::bench
