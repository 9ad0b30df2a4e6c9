// Feeds arbitrary bytes to the package decoder the service runs on every
// `loadPackage`, and to the manifest decoder of example packages. Whatever
// decodes must encode again and read back as the same package, so a package
// the host writes is always one the service reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Foundation/Value.h"
#include "Packaging/ExtensionManifest.h"
#include "Packaging/ExtensionPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel;
  // Escapes grow a text at most sixfold: anything smaller encodes within
  // the package size limit.
  if (size > ExtensionPackage::kMaximumEncodedSize / 6) return 0;
  const Data bytes(data, data + size);

  if (auto package = ExtensionPackage::fromJSON(bytes)) {
    auto encoded = package->toJSON();
    if (!encoded) std::abort();  // decoded strings are UTF-8, so they encode
    auto again = ExtensionPackage::fromJSON(*encoded);
    if (!again || !(*again == *package)) std::abort();
    auto reencoded = again->toJSON();
    if (!reencoded || *reencoded != *encoded) std::abort();
  }

  if (auto manifest = ExtensionManifest::fromJSON(bytes)) {
    const ExtensionPackage wrapped{*manifest, ""};
    auto encoded = wrapped.toJSON();
    if (!encoded) std::abort();
    auto again = ExtensionPackage::fromJSON(*encoded);
    if (!again || !(again->manifest == *manifest)) std::abort();
  }
  return 0;
}
