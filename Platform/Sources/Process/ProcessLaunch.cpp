/*
 * Words a child's ending for messages, checking the signal first: signal 9 gives "signal 9
 * (SIGKILL)", status 3 gives "exit status 3".
 */
#include "Process/ProcessLaunch.h"

#include <cstring>

namespace nimbrel {

std::string ProcessResult::terminationDescription() const {
  if (signal) {
    const char* name = ::sigabbrev_np(*signal);
    std::string text = "signal " + std::to_string(*signal);
    if (name != nullptr) text += std::string(" (SIG") + name + ")";
    return text;
  }
  return "exit status " + std::to_string(exitStatus.value_or(-1));
}

}  // namespace nimbrel
