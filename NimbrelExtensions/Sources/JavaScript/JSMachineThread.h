#pragma once

#include <JavaScriptCore/JSBase.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace nimbrel {

// A thread virtual machines are made on, kept until they are all gone.
//
// JavaScriptCore ties a virtual machine to the run loop of the thread that
// makes it, and hands part of the machine's release (its timers) to that run
// loop to run there. No thread of ours runs one, so what a released machine
// handed over stays queued for as long as its thread lives: about 800 bytes
// per machine on the pool thread that made it, without end in a service that
// makes a machine per connection. A thread's run loop is cleared when the
// thread ends; so machines are made on a thread of this kind, which every
// engine made there shares and which ends when the last of them lets go,
// after its machine's release. A maker of many engines starts a new one
// after `kMachinesPerThread` machines, so what waits in a thread's run loop
// stays bounded too. The machines' timers stay unrun, as on any thread of
// ours.
//
// Work given to `async` runs on the thread, in order: a maker that prepares
// its engines there (their context, the files they evaluate first) keeps
// the number of threads that have entered each machine, which its
// collections stop and scan, as it was.
//
// Threads: any thread.
class JSMachineThread {
 public:
  // How many machines a maker of many engines makes on one thread before
  // starting the next.
  static constexpr std::size_t kMachinesPerThread = 16;

  // Starts a thread with a small stack; null when none can be started.
  static std::shared_ptr<JSMachineThread> start();

  // Lets the thread end once the work given to it has run, and waits for it
  // unless called on the thread itself. The last owner lets go after the
  // machines' last references: what their release handed over is cleared
  // only by an end that comes after it.
  ~JSMachineThread();
  JSMachineThread(const JSMachineThread&) = delete;
  JSMachineThread& operator=(const JSMachineThread&) = delete;

  // Makes a virtual machine on the thread (at once when called there, else
  // waiting for it); the caller owns its one reference and keeps this object
  // until after releasing it.
  JSContextGroupRef makeGroup();
  // How many machines `makeGroup` has made.
  std::size_t machinesMade() const;

  // Runs `work` on the thread after the work given before it.
  void async(std::function<void()> work);

 private:
  struct Shared;
  explicit JSMachineThread(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace nimbrel
