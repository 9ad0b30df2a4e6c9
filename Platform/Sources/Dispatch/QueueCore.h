#pragma once

#include <memory>
#include <string>

#include "Dispatch/DispatchBlock.h"
#include "Dispatch/DispatchQoS.h"

namespace nimbrel::dispatch_detail {

// A block handed to `sync`, borrowed from the caller's stack: the caller waits
// until it has run, so nothing needs to be copied or allocated.
struct SyncCall {
  void (*invoke)(void* context);
  void* context;
  // noexcept: an exception escaping a block stops the process here rather
  // than leaving the queue owned by nobody.
  void run() const noexcept { invoke(context); }
};

// The shared state behind a `DispatchQueue` handle. Internal to the dispatch
// layer. Handles, scheduled pool tasks and pending timers each hold a
// shared_ptr, so a queue lives until its last handle is gone and every block
// submitted to it has run.
class QueueCore : public std::enable_shared_from_this<QueueCore> {
 public:
  QueueCore(std::string label, DispatchQoS qos) : label_(std::move(label)), qos_(qos) {}
  virtual ~QueueCore() = default;
  QueueCore(const QueueCore&) = delete;
  QueueCore& operator=(const QueueCore&) = delete;

  const std::string& label() const { return label_; }
  DispatchQoS qos() const { return qos_; }

  // Queues `block`; never runs it before returning. Any thread.
  virtual void submit(DispatchBlock block, bool barrier) = 0;
  // Runs `call` as a block of this queue and returns once it has run. The
  // caller has checked that it is not already running this queue.
  virtual void runSync(const SyncCall& call, bool barrier) = 0;
  // Entry point of a worker-pool task made by this queue.
  virtual void runFromPool() noexcept {}

 private:
  const std::string label_;
  const DispatchQoS qos_;
};

// Marks, for its lifetime, that the calling thread is running a block of
// `queue`. Frames nest: a block that syncs onto another queue runs that
// queue's block on the same thread, inside its own frame.
class ExecutionFrame {
 public:
  explicit ExecutionFrame(const QueueCore* queue) noexcept;
  ~ExecutionFrame();
  ExecutionFrame(const ExecutionFrame&) = delete;
  ExecutionFrame& operator=(const ExecutionFrame&) = delete;

  // True when some frame of the calling thread is running `queue`.
  static bool isRunning(const QueueCore* queue) noexcept;
  // The queue of the innermost frame of the calling thread, or null.
  static const QueueCore* innermost() noexcept;

 private:
  const QueueCore* queue_;
  ExecutionFrame* outer_;
};

}  // namespace nimbrel::dispatch_detail
