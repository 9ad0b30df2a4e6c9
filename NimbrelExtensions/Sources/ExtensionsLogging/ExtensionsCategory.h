#pragma once

#include <cstdint>

#include "Logging/CallSite.h"
#include "Logging/FileLogger.h"
#include "Logging/Logger.h"

namespace nimbrel {

// The category of every record of the extension host: "Extensions", ➕.
Logger::Category extensionsCategory();

// The file-level logger of an extension-host source file: declare one per
// .cpp at namespace scope, `constinit ExtensionsFileLogger logger;`.
class ExtensionsFileLogger : public FileLogger {
 public:
  constexpr explicit ExtensionsFileLogger(const char* file = __builtin_FILE())
      : FileLogger(&extensionsCategory, file) {}
};

// The call site of a record named by the operation it belongs to ("init()",
// "loadPackage(_:)") rather than by the C++ function: the names records have
// always carried, which log readers search for.
constexpr CallSite labelled(const char* function, const char* file = __builtin_FILE(),
                            std::uint32_t line = __builtin_LINE()) noexcept {
  return CallSite{file, function, line};
}

}  // namespace nimbrel
