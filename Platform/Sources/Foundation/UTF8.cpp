#include "Foundation/UTF8.h"

#include <simdjson.h>

namespace nimbrel {

bool isValidUTF8(const void* data, std::size_t size) {
  if (size == 0) return true;
  return simdjson::validate_utf8(static_cast<const char*>(data), size);
}

}  // namespace nimbrel

namespace nimbrel {
namespace {

// The length of the sequence `lead` starts and the range its second byte
// must fall in; length 0 for a byte that starts nothing.
struct SequenceStart {
  int length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

SequenceStart sequenceStart(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};  // nothing beyond U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string repairingUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string repaired;
  repaired.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      repaired.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const SequenceStart start = sequenceStart(lead);
    if (start.length == 0) {
      repaired.append(kReplacement);
      ++i;
      continue;
    }
    int valid = 1;  // bytes of the sequence that fit so far
    while (valid < start.length && i + static_cast<std::size_t>(valid) < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(valid)]);
      const unsigned char low = valid == 1 ? start.secondLow : 0x80;
      const unsigned char high = valid == 1 ? start.secondHigh : 0xBF;
      if (next < low || next > high) break;
      ++valid;
    }
    if (valid == start.length) {
      repaired.append(bytes.substr(i, static_cast<std::size_t>(valid)));
    } else {
      repaired.append(kReplacement);
    }
    i += static_cast<std::size_t>(valid);
  }
  return repaired;
}

}  // namespace nimbrel
