#pragma once

#include "Link/LinkDiagnostics.h"
#include "Logging/Logger.h"

namespace nimbrel {

// The logger level a link record is written at, for the programs that route
// the link's records into their logs or filter them by level.
constexpr Logger::Level loggerLevel(LinkDiagnostic::Level level) noexcept {
  switch (level) {
    case LinkDiagnostic::Level::debug:
      return Logger::Level::debug;
    case LinkDiagnostic::Level::info:
      return Logger::Level::info;
    case LinkDiagnostic::Level::warning:
      return Logger::Level::warning;
    case LinkDiagnostic::Level::error:
      break;
  }
  return Logger::Level::error;
}

}  // namespace nimbrel
