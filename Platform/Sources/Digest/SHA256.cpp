#include "Digest/SHA256.h"

#include <openssl/evp.h>

#include "Foundation/Hex.h"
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

std::string sha256Hex(const void* bytes, std::size_t count) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const int ok =
      EVP_Digest(count == 0 ? "" : bytes, count, digest, &length, sha256Algorithm(), nullptr);
  precondition(ok == 1 && length == 32, "SHA-256 digest failed");
  return hexString(std::span<const std::uint8_t>(digest, length));
}

}  // namespace nimbrel
