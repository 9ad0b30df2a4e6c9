#pragma once

#include <string_view>

namespace nimbrel {

// Names the calling thread for profilers, debuggers and /proc/self/task, so
// a trace tells the IO thread from a pool thread. Names longer than 15 bytes
// are cut there. Never fails: a name is an aid, not a requirement.
void nameThisThread(std::string_view name) noexcept;

}  // namespace nimbrel
