#pragma once

#include <optional>
#include <string>

namespace nimbrel {

// An uncaught JavaScript error, located in the script that raised it.
struct JSErrorReport {
  // The string conversion of the thrown value ("TypeError: x is undefined").
  std::string message;
  // The source URL of the script, when the error is an object that has one.
  std::string sourceURL;
  std::optional<int> line;
  std::optional<int> column;
  // The error's stack, one frame a line; empty when there is none.
  std::string stack;

  // "<sourceURL>:<line>:<column>: <message>", then a line feed and the stack
  // when there is one; without the location when none is known.
  std::string description() const;
};

}  // namespace nimbrel
