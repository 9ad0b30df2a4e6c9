/*
 * Keeps a per-thread linked list of the queues whose blocks are running, its nodes living on the
 * stack: construction pushes and destruction pops, so frames must end on their own thread in
 * reverse order of creation.
 */
#include "Dispatch/QueueCore.h"

namespace nimbrel::dispatch_detail {
namespace {
thread_local ExecutionFrame* tInnermostFrame = nullptr;
}  // namespace

ExecutionFrame::ExecutionFrame(const QueueCore* queue) noexcept
    : queue_(queue), outer_(tInnermostFrame) {
  tInnermostFrame = this;
}

ExecutionFrame::~ExecutionFrame() { tInnermostFrame = outer_; }

bool ExecutionFrame::isRunning(const QueueCore* queue) noexcept {
  for (const ExecutionFrame* frame = tInnermostFrame; frame; frame = frame->outer_) {
    if (frame->queue_ == queue) return true;
  }
  return false;
}

const QueueCore* ExecutionFrame::innermost() noexcept {
  return tInnermostFrame ? tInnermostFrame->queue_ : nullptr;
}

}  // namespace nimbrel::dispatch_detail
