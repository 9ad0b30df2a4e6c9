#include "XPC/ServiceWarmUp.h"

#include <JavaScriptCore/JavaScript.h>

#include <thread>

#include "Dispatch/DispatchQueue.h"
#include "Foundation/UUID.h"

namespace nimbrel {

void startServiceWarmUp() {
  std::thread([] {
    // The engine's first string initialises it for the process (options,
    // interpreter, heaps) without making a virtual machine: the first engine,
    // made beside this, makes its own.
    JSStringRelease(JSStringCreateWithUTF8CString(""));
    // Seeds the generator behind the callback ids.
    UUID::random();
    // Starts a thread of the queue that reads the API file.
    DispatchQueue::global(DispatchQoS::userInteractive).async([] {});
  }).detach();
}

}  // namespace nimbrel
