#pragma once

#include <optional>
#include <string>

#include "Coding/CodingKey.h"
#include "Foundation/Error.h"

namespace nimbrel::detail {

// The `Context(codingPath: [...], debugDescription: "...", underlyingError: ...)`
// text that the descriptions of DecodingError and EncodingError embed.
std::string contextDescription(const CodingPath& path, const std::string& debugDescription,
                               const std::optional<Error>& underlying);

}  // namespace nimbrel::detail
