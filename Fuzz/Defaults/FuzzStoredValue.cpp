// Any bytes either are rejected as a damaged stored value or decode to a
// value whose encoding decodes back to the same encoding: a store never
// crashes on a damaged file and never writes what it cannot read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Defaults/StoredValueCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = nimbrel::decodeStoredValue(data, size);
  if (!decoded.ok()) return 0;
  auto encoded = nimbrel::encodeStoredValue(*decoded);
  if (!encoded.ok()) std::abort();
  auto again = nimbrel::decodeStoredValue(encoded->data(), encoded->size());
  if (!again.ok()) std::abort();
  auto reencoded = nimbrel::encodeStoredValue(*again);
  if (!reencoded.ok() || *reencoded != *encoded) std::abort();
  return 0;
}
