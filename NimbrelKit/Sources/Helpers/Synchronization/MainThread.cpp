#include "Helpers/Synchronization/MainThread.h"

#include <cmath>
#include <utility>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/DispatchTime.h"
#include "Dispatch/MainQueue.h"

namespace nimbrel {

void mainCurrentOrAsync(std::function<void()> block) {
  if (isMainThread()) {
    block();
    return;
  }
  DispatchQueue::main().async(std::move(block));
}

void mainAsync(double seconds, std::function<void()> block) {
  // Not-a-number would make a deadline that is never reached; the caller
  // asked for the work to run, so it runs as soon as it can.
  if (seconds == 0 || std::isnan(seconds)) {
    DispatchQueue::main().async(std::move(block));
    return;
  }
  DispatchQueue::main().asyncAfter(DispatchTime::now() + seconds, std::move(block));
}

}  // namespace nimbrel
