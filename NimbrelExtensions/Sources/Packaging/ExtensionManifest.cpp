/*
 * Maps the manifest to and from its three keyed fields. Reading from JSON goes through the same
 * `decode`, so both routes accept and reject the same records.
 */
#include "Packaging/ExtensionManifest.h"

#include <utility>

#include "JSON/JSONDecoder.h"
#include "Packaging/FileContents.h"

namespace nimbrel {

Result<ExtensionManifest> ExtensionManifest::decode(const Decoder& decoder) {
  ExtensionManifest manifest;
  // The reads fill `manifest` in place and are sequenced before `result` takes it.
  return decoder.fields()
      .read("name", manifest.name)
      .read("hasUserInterface", manifest.hasUserInterface)
      .read("sha256", manifest.sha256)
      .result(std::move(manifest));
}

Result<void> ExtensionManifest::encode(Encoder& encoder) const {
  return encoder.fields()
      .write("name", name)
      .write("hasUserInterface", hasUserInterface)
      .write("sha256", sha256)
      .result();
}

Result<ExtensionManifest> ExtensionManifest::fromJSON(const Data& json) {
  return JSONDecoder().decode<ExtensionManifest>(textView(json));
}

}  // namespace nimbrel
