#pragma once

namespace nimbrel {

// The main thread is the thread that drives the main queue: the first thread
// that calls `dispatchMain`, `runMainQueueUntil` or `drainMainQueue` becomes
// it for the rest of the process, and only it may drive the main queue later
// (driving it from another thread stops the process). Until some thread has
// driven the main queue, the process's initial thread counts as the main
// thread.

// True on the main thread. Any thread.
bool isMainThread();

// Runs the main queue's blocks on the calling thread, one at a time in
// submission order, sleeping while the queue is empty, until `stopMain` is
// called; then returns after the block in progress. Blocks still queued stay
// queued for the next driver. Programs call it at the end of `main` on the
// initial thread; a program that never stops simply ends with `exit`.
// Driving the main queue from inside one of its blocks is a programming
// error and stops the process.
void dispatchMain();

// Asks `dispatchMain` to return once the block in progress (if any) has
// finished. Any thread, also from a main-queue block. When nobody is in
// `dispatchMain`, the next call of it returns at once.
void stopMain();

}  // namespace nimbrel
