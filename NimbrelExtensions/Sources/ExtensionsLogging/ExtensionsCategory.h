#pragma once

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

}  // namespace nimbrel
