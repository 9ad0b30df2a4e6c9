#include "XPC/ServiceWarmUp.h"

#include <JavaScriptCore/JavaScript.h>

#include <thread>

#include "Digest/SHA256.h"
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
    // Loads the digest library's providers: the first package start logs
    // its source's SHA-256.
    (void)sha256Hex("", 0);
    // Starts a thread of the queue that reads the API file.
    DispatchQueue::global(DispatchQoS::userInteractive).async([] {});
  }).detach();
}

}  // namespace nimbrel
