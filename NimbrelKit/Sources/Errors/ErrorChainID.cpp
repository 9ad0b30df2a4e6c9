#include "Errors/ErrorChainID.h"

#include <random>

#include "Foundation/RandomBytes.h"

namespace nimbrel {

ErrorChainID ErrorChainID::random() {
  ErrorChainID id;
  if (!fillRandomBytes(id.bytes)) {
    // The kernel generator fails only where the system offers none; the
    // source behind random_device still gives an identifier rather than none.
    std::random_device device;
    for (auto& byte : id.bytes) byte = static_cast<std::uint8_t>(device());
  }
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return id;
}

std::string ErrorChainID::uuidString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace nimbrel
