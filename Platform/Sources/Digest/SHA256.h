#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace nimbrel {

// The SHA-256 digest of `count` bytes at `bytes` as 64 lower-case hexadecimal
// digits, with the processor's SHA instructions where it has them. Thread-safe;
// never fails.
std::string sha256Hex(const void* bytes, std::size_t count);

namespace sha256_detail {

// The two ways `sha256Hex` computes, for tests that hold one against the
// other: with the processor's SHA instructions (nothing where the processor
// has none), and in portable code.
std::optional<std::string> hexWithProcessorInstructions(const void* bytes, std::size_t count);
std::string hexPortable(const void* bytes, std::size_t count);

}  // namespace sha256_detail

}  // namespace nimbrel
