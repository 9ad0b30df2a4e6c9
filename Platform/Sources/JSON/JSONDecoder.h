#pragma once

#include <string_view>

#include "Coding/CodingStrategies.h"
#include "Coding/Decoder.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "JSON/JSONParser.h"

namespace nimbrel {

// Decodes typed values from JSON text: parses (top-level fragments allowed)
// and runs a `Decoder` with these strategies over the result. A plain value
// object: configure, then call `decode` from any thread (calls share nothing).
// Failures are `DecodingError`s: dataCorrupted "The given data was not valid
// JSON." for malformed text, else whatever decoding T reports.
class JSONDecoder {
 public:
  DateDecodingStrategy dateDecodingStrategy = DateDecodingStrategy::deferredToDate();
  DataDecodingStrategy dataDecodingStrategy = DataDecodingStrategy::base64();

  template <class T>
  Result<T> decode(std::string_view json) const {
    auto parsed = parseJSON(json, readOptions());
    if (!parsed.ok()) return parsed.error();
    const DecodingOptions options = decodingOptions();
    return Decoder(*parsed, options).decode<T>();
  }
  // The same over raw bytes (UTF-8 JSON text).
  template <class T>
  Result<T> decode(const Data& json) const {
    return decode<T>(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
  }

  DecodingOptions decodingOptions() const { return {dateDecodingStrategy, dataDecodingStrategy}; }
  static JSONReadOptions readOptions() {
    JSONReadOptions options;
    options.fragmentsAllowed = true;
    return options;
  }
};

}  // namespace nimbrel
