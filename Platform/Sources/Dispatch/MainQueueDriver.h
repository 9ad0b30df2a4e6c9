#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace nimbrel {

// Drivers of the main queue for tests and for programs that run it for a
// while and then go on. The rules of Dispatch/MainQueue.h apply: they run
// on the main thread and make the caller the main thread when nobody has
// driven the main queue yet; they must not be called from a main-queue block.

// Runs main-queue blocks on the calling thread, waiting for more when the
// queue is empty, until `condition` holds (true) or `timeout` has passed in
// real time (false). `condition` is checked on the calling thread before the
// first block, after each one, and every few milliseconds while the queue is
// empty (so another thread may make it true); a condition that holds at once
// runs nothing. Pending `stopMain` requests are left for `dispatchMain`.
bool runMainQueueUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Runs the blocks that are queued on the main queue at the time of the call
// and returns how many ran; blocks that they submit wait for a later drive.
// Never waits for new blocks.
std::size_t drainMainQueue();

}  // namespace nimbrel
