/*
 * Maps a package to and from a keyed record that nests the manifest under its own key. The JSON
 * functions only wrap `decode` and `encode`, so the field names are set there alone.
 */
#include "Packaging/ExtensionPackage.h"

#include <utility>

#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"
#include "Packaging/FileContents.h"

namespace nimbrel {

Result<ExtensionPackage> ExtensionPackage::decode(const Decoder& decoder) {
  ExtensionPackage package;
  return decoder.fields()
      .read("manifest", package.manifest)
      .read("entryPoint", package.entryPoint)
      .result(std::move(package));
}

Result<void> ExtensionPackage::encode(Encoder& encoder) const {
  // This order is the key order of the JSON text.
  return encoder.fields().write("manifest", manifest).write("entryPoint", entryPoint).result();
}

Result<ExtensionPackage> ExtensionPackage::fromJSON(const Data& json) {
  return JSONDecoder().decode<ExtensionPackage>(textView(json));
}

Result<Data> ExtensionPackage::toJSON() const { return JSONEncoder().encodeData(*this); }

}  // namespace nimbrel
