#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Defaults/UserDefaults.h"
#include "Foundation/Value.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel::test_support {

// Equal values of equal kinds, doubles compared bit for bit (so -0.0 differs
// from 0.0 and a NaN equals the same NaN).
inline bool identical(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::real:
      return std::bit_cast<std::uint64_t>(*a.doubleValue()) ==
             std::bit_cast<std::uint64_t>(*b.doubleValue());
    case Value::Kind::date:
      return std::bit_cast<std::uint64_t>(a.dateValue()->secondsSince1970) ==
             std::bit_cast<std::uint64_t>(b.dateValue()->secondsSince1970);
    case Value::Kind::array: {
      const auto& left = *a.arrayValue();
      const auto& right = *b.arrayValue();
      if (left.size() != right.size()) return false;
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (!identical(left[i], right[i])) return false;
      }
      return true;
    }
    case Value::Kind::dictionary: {
      const auto& left = a.dictionaryValue()->entries();
      const auto& right = b.dictionaryValue()->entries();
      if (left.size() != right.size()) return false;
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i].first != right[i].first || !identical(left[i].second, right[i].second)) {
          return false;
        }
      }
      return true;
    }
    default:
      return a == b;
  }
}

// Runs `body` in a forked child and returns its exit status (-1 when it did
// not exit normally). The child leaves with _exit, skipping the test
// framework's teardown.
inline int runInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nimbrel::test_support
