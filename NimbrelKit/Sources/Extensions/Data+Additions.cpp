/*
 * Hashes bytes, guesses a file type from the first one, and parses JSON whose top level must be an
 * object. The functions share no state, and both hashing forms end in the same hexadecimal digest
 * call.
 */
#include "Digest/SHA256.h"
#include "Errors/NimbrelError.h"
#include "Extensions/Data+Additions.h"
#include "Foundation/Precondition.h"

namespace nimbrel {

std::string sha256OfBytes(const void* bytes, std::size_t count) { return sha256Hex(bytes, count); }

std::string sha256(const Data& data) { return sha256OfBytes(data.data(), data.size()); }

std::optional<std::string> pathExtension(const Data& data) {
  // front() is undefined on an empty buffer, so that case leaves first.
  if (data.empty()) return std::nullopt;
  switch (data.front()) {
    case 0xFF:
      return "jpg";
    case 0x89:
      return "png";
    case 0x47:
      return "gif";
    case 0x49:
    case 0x4D:
      return "tiff";
    default:
      return std::nullopt;
  }
}

}  // namespace nimbrel

namespace nimbrel {

Result<Dictionary> decodeJSONDictionary(const Data& data, const JSONReadOptions& options) {
  auto parsed =
      parseJSON(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options);
  if (!parsed.ok()) return parsed.error();
  // The pointer leads into `parsed`, a local, so the dictionary can be moved out instead of
  // copied; nothing reads `parsed` afterwards.
  if (Dictionary* dictionary = parsed->dictionaryValue()) return std::move(*dictionary);
  return NimbrelError("Failed to decode dictionary from data. The object is in different format: " +
                          parsed->description(),
                      CallSite{__FILE__, "decodeJSONDictionary(options:)", __LINE__});
}

}  // namespace nimbrel
