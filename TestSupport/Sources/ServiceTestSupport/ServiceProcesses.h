#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::testing {

// The running processes of `executable` whose NIMBREL_RUNTIME_DIR is
// `runtimeDirectory`: the services a test or benchmark started in a runtime
// directory of its own. (The socket's peer credentials name the client that
// bound the socket, not the service it handed it to.) A process that ends
// while it is looked at is left out.
std::vector<pid_t> servicePids(const std::filesystem::path& executable,
                               const std::string& runtimeDirectory);

// The resident memory of process `pid` in bytes (/proc/<pid>/statm);
// nothing once it is gone.
std::optional<std::uint64_t> residentBytes(pid_t pid);

// Waits up to `timeout` for process `pid` (detached, not a child of the
// caller) to end; true when it has, or was gone already.
bool waitForExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace nimbrel::testing
