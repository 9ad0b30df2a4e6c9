#pragma once

#include <string>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// What an extension says about itself: a JSON object with exactly the
// required keys "name" (string), "hasUserInterface" (true or false) and
// "sha256" (string). Unknown keys are ignored when reading; a missing key, a
// null or a value of another kind fails the whole record. The digest is
// carried from producer to reader unchanged and checked by nobody. A plain
// value, copied freely and safe to share between threads.
struct ExtensionManifest {
  std::string name;
  bool hasUserInterface = false;
  std::string sha256;

  static Result<ExtensionManifest> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;

  // One manifest from JSON bytes with the default `JSONDecoder`. Fails with
  // its `DecodingError` (malformed JSON, missing key, null, wrong kind).
  static Result<ExtensionManifest> fromJSON(const Data& json);

  bool operator==(const ExtensionManifest&) const = default;
};

}  // namespace nimbrel
