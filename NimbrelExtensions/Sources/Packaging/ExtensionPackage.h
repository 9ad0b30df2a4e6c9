#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Coding/Decoder.h"
#include "Coding/Encoder.h"
#include "Errors/NimbrelError.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "Packaging/ExtensionManifest.h"

namespace nimbrel {

// What the host hands to the extension-host service: the manifest and the
// extension's complete JavaScript source (not a path). On the link it is the
// JSON object {"manifest": {...}, "entryPoint": "..."}; both keys are
// required and non-null, unknown keys are ignored, key order is free. A
// plain value, copied freely and safe to share between threads.
struct ExtensionPackage {
  ExtensionManifest manifest;
  std::string entryPoint;

  static Result<ExtensionPackage> decode(const Decoder& decoder);
  Result<void> encode(Encoder& encoder) const;

  // One package from JSON bytes (the `packageData` of the link) with the
  // default `JSONDecoder`. Fails with the `DecodingError` naming the first
  // problem: text that is not JSON or not UTF-8, a missing key, a null, a
  // value of another kind, also inside the manifest.
  static Result<ExtensionPackage> fromJSON(const Data& json);
  // The most bytes a package's JSON may take: what fits one message of the
  // link (16 MiB) with room for the message around it.
  static constexpr std::size_t kMaximumEncodedSize = (std::size_t{16} << 20) - 1024;

  // The package as compact JSON bytes with the default `JSONEncoder`; keys in
  // declaration order. Fails, with a NimbrelError naming the size and the
  // limit, for JSON over `kMaximumEncodedSize` (the bytes are let go);
  // succeeds for every other package of valid UTF-8 strings.
  Result<Data> toJSON() const;

  bool operator==(const ExtensionPackage&) const = default;
};

// "The package is <size> bytes, more than the limit of <limit> bytes".
NimbrelError packageTooLarge(std::uint64_t size, CallSite site = CallSite::current());

}  // namespace nimbrel
