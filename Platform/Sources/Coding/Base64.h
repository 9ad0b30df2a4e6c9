#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

namespace nimbrel {

// The one base64 codec (RFC 4648). Three readings of text, for the three
// kinds of input the code base meets:
//   strict   base64Decode: standard alphabet, "=" padding, nothing else;
//            what Data is in JSON and what the coding layer accepts.
//   lenient  base64DecodeLenient: characters outside the alphabet and "="
//            are skipped (line breaks, spaces, stray punctuation).
//   URL-safe base64URLDecode: a token's section ("-" and "_" for "+" and
//            "/", padding optional), read leniently.
// Pure functions, safe from any thread.

// Standard alphabet with "=" padding and no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// The URL-safe alphabet ("-" and "_") without padding, as tokens carry their
// sections.
std::string base64URLEncode(std::span<const std::uint8_t> bytes);
std::string base64URLEncode(std::string_view bytes);

// Decodes standard padded base64; nothing for any other text (wrong length,
// characters outside the alphabet, whitespace, misplaced padding).
std::optional<Data> base64Decode(std::string_view text);

// Decodes standard base64, skipping every character outside the alphabet and
// "=". Nothing when the alphabet characters and the padding do not make whole
// groups of four, when an alphabet character follows padding, or when the
// last group holds a single character (which cannot hold a byte).
std::optional<Data> base64DecodeLenient(std::string_view text);

// Decodes a URL-safe section: "-" and "_" read as "+" and "/" (so either
// alphabet is accepted), the text is padded with "=" to a multiple of four
// characters (counting every character, skipped ones too) and then read as
// `base64DecodeLenient` reads it.
std::optional<Data> base64URLDecode(std::string_view text);

}  // namespace nimbrel
