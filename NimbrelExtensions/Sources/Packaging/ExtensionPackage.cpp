/*
 * Maps a package to and from its JSON form. The key names in `decode` and `encode` must stay the
 * same, or a package written by `toJSON` could not be read back by `fromJSON`.
 */
#include "Packaging/ExtensionPackage.h"

#include <string>
#include <utility>

#include "Errors/NimbrelError.h"
#include "JSON/JSONDecoder.h"
#include "JSON/JSONEncoder.h"
#include "Packaging/FileContents.h"

namespace nimbrel {

Result<ExtensionPackage> ExtensionPackage::decode(const Decoder& decoder) {
  ExtensionPackage package;
  // The chain runs left to right, so both fields are filled before `result` takes the package.
  return decoder.fields()
      .read("manifest", package.manifest)
      .read("entryPoint", package.entryPoint)
      .result(std::move(package));
}

Result<void> ExtensionPackage::encode(Encoder& encoder) const {
  return encoder.fields().write("manifest", manifest).write("entryPoint", entryPoint).result();
}

Result<ExtensionPackage> ExtensionPackage::fromJSON(const Data& json) {
  return JSONDecoder().decode<ExtensionPackage>(textView(json));
}

Result<Data> ExtensionPackage::toJSON() const {
  Result<Data> json = JSONEncoder().encodeData(*this);
  // The limit itself is allowed: 16776192 bytes pass, 16776193 fail.
  if (json && json->size() > kMaximumEncodedSize) {
    return packageTooLarge(json->size());
  }
  return json;
}

NimbrelError packageTooLarge(std::uint64_t size, CallSite site) {
  return NimbrelError("The package is " + std::to_string(size) + " bytes, more than the limit of " +
                          std::to_string(ExtensionPackage::kMaximumEncodedSize) + " bytes",
                      site);
}

}  // namespace nimbrel
