#include <openssl/evp.h>

#include "Errors/NimbrelError.h"
#include "Extensions/Data+Additions.h"
#include "Foundation/Precondition.h"

namespace nimbrel {
namespace {

// Fetched once: the implicit lookup behind EVP_sha256() costs a provider
// query on every digest.
const EVP_MD* sha256Algorithm() {
  static EVP_MD* algorithm = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    precondition(fetched != nullptr, "OpenSSL has no SHA-256");
    return fetched;
  }();
  return algorithm;
}

}  // namespace

std::string sha256OfBytes(const void* bytes, std::size_t count) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const int ok =
      EVP_Digest(count == 0 ? "" : bytes, count, digest, &length, sha256Algorithm(), nullptr);
  precondition(ok == 1 && length == 32, "SHA-256 digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(64, '\0');
  for (unsigned int i = 0; i < 32; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return hex;
}

std::string sha256(const Data& data) { return sha256OfBytes(data.data(), data.size()); }

std::optional<std::string> pathExtension(const Data& data) {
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
  if (Dictionary* dictionary = parsed->dictionaryValue()) return std::move(*dictionary);
  return NimbrelError("Failed to decode dictionary from data. The object is in different format: " +
                          parsed->description(),
                      CallSite{__FILE__, "decodeJSONDictionary(options:)", __LINE__});
}

}  // namespace nimbrel
