#pragma once

#include <string>

#include "Coding/CodingStrategies.h"
#include "Coding/Encoder.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "JSON/JSONWriter.h"

namespace nimbrel {

// Encodes typed values as JSON text: runs an `Encoder` with these strategies
// (non-finite doubles rejected at their coding path) and writes the value
// with `outputFormatting`. A plain value object: configure, then call
// `encode` from any thread. Failures are `EncodingError`s.
class JSONEncoder {
 public:
  DateEncodingStrategy dateEncodingStrategy = DateEncodingStrategy::deferredToDate();
  DataEncodingStrategy dataEncodingStrategy = DataEncodingStrategy::base64();
  JSONWriteOptions outputFormatting;

  template <class T>
  Result<std::string> encode(const T& value) const {
    const EncodingOptions options = encodingOptions();
    Encoder encoder(options);
    if (auto encoded = encoder.encode(value); !encoded.ok()) return encoded.error();
    return writeJSON(encoder.value(), outputFormatting);
  }
  // The same as bytes.
  template <class T>
  Result<Data> encodeData(const T& value) const {
    auto text = encode(value);
    if (!text.ok()) return text.error();
    return Data(text->begin(), text->end());
  }

  EncodingOptions encodingOptions() const {
    EncodingOptions options;
    options.dateEncodingStrategy = dateEncodingStrategy;
    options.dataEncodingStrategy = dataEncodingStrategy;
    options.rejectsNonConformingFloats = true;
    return options;
  }
};

}  // namespace nimbrel
