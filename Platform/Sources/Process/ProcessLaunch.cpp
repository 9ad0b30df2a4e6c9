#include "Process/ProcessLaunch.h"

#include <cstring>

namespace nimbrel {

std::optional<std::string> signalName(int number) {
  const char* name = ::sigabbrev_np(number);
  if (name == nullptr) return std::nullopt;
  return "SIG" + std::string(name);
}

std::string ProcessResult::terminationDescription() const {
  if (signal) {
    std::string text = "signal " + std::to_string(*signal);
    if (auto name = signalName(*signal)) text += " (" + *name + ")";
    return text;
  }
  return "exit status " + std::to_string(exitStatus.value_or(-1));
}

}  // namespace nimbrel
