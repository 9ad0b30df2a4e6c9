#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "Foundation/Result.h"

namespace nimbrel::testing {

// An Xvfb server of the test's own, on a display number the server picks
// itself (-displayfd), so tests never touch the session's display. Stopped
// and reaped on destruction.
class PrivateXServer {
 public:
  // Starts Xvfb and waits (up to 10 s) until it accepts clients. Fails with
  // the reason when Xvfb is missing or does not come up: callers skip.
  static Result<std::unique_ptr<PrivateXServer>> start();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":<number>", for DISPLAY or a -display option.
  const std::string& displayName() const { return displayName_; }

 private:
  PrivateXServer(pid_t pid, std::string displayName)
      : pid_(pid), displayName_(std::move(displayName)) {}
  pid_t pid_;
  std::string displayName_;
};

}  // namespace nimbrel::testing
