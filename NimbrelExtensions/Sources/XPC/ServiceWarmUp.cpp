#include "XPC/ServiceWarmUp.h"

#include <JavaScriptCore/JavaScript.h>

#include <thread>

#include "Dispatch/DispatchQueue.h"
#include "Foundation/UUID.h"

namespace nimbrel {

void startServiceWarmUp() {
  std::thread([] {
    // The first context group initialises the engine for the process
    // (options, interpreter, heaps); later groups are cheap.
    JSContextGroupRelease(JSContextGroupCreate());
    // Seeds the generator behind the callback ids.
    UUID::random();
    // Starts a thread of the queue that reads the API file.
    DispatchQueue::global(DispatchQoS::userInteractive).async([] {});
  }).detach();
}

}  // namespace nimbrel
