#pragma once

#include <cstdint>
#include <span>

#include "Foundation/Result.h"

namespace nimbrel {

// Fills `bytes` from the kernel's cryptographic generator. Short requests
// are served from a small buffer of the calling thread, so a stream of them
// (an identifier per message) costs one system call per few dozen. The
// buffer lives in memory that a fork wipes: a child never hands out bytes
// its parent handed out or will. Any thread; fails (with the system's
// error, `bytes` unspecified) only when the kernel has no generator to give.
Result<void> fillRandomBytes(std::span<std::uint8_t> bytes);

}  // namespace nimbrel
