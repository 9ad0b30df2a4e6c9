#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

namespace nimbrel {

// Standard base64 (RFC 4648 alphabet, "=" padding), as Data travels in JSON.
std::string base64Encode(const Data& data);

// Decodes standard padded base64; nothing for any other text (wrong length,
// characters outside the alphabet, whitespace, misplaced padding).
std::optional<Data> base64Decode(std::string_view text);

}  // namespace nimbrel
