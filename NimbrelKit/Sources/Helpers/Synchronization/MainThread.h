#pragma once

#include <functional>

namespace nimbrel {

// Runs `block` at once when called on the main thread (before returning),
// else submits it asynchronously to the main queue and returns. Any thread.
void mainCurrentOrAsync(std::function<void()> block);

// Submits `block` to the main queue, always asynchronously: at once for a
// delay of 0 (and for a delay that is not a number), else at the monotonic
// deadline of now plus `seconds` (a negative delay has passed already and
// submits at once; an infinite one never does). Any thread.
void mainAsync(double seconds, std::function<void()> block);

// Marks code that belongs on the main thread; checks nothing.
inline void assertMainThread() {}

}  // namespace nimbrel
