/*
 * Forwards link diagnostics to the extensions log: once the handler is installed, each record gets
 * its level mapped and its details copied, then is logged.
 */
#include "XPC/LinkDiagnosticsLogging.h"

#include "ExtensionsLogging/ExtensionsCategory.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

Logger::Level loggerLevel(LinkDiagnostic::Level level) {
  switch (level) {
    case LinkDiagnostic::Level::debug:
      return Logger::Level::debug;
    case LinkDiagnostic::Level::info:
      return Logger::Level::info;
    case LinkDiagnostic::Level::warning:
      return Logger::Level::warning;
    case LinkDiagnostic::Level::error:
      // Shares the final return, so a value outside the enum also maps to error.
      break;
  }
  return Logger::Level::error;
}

}  // namespace

void logLinkDiagnostic(const LinkDiagnostic& record) {
  std::optional<Logger::Metadata> metadata;
  if (!record.metadata.empty()) {
    metadata.emplace();
    for (const auto& [key, value] : record.metadata) {
      metadata->insert_or_assign(key, Logger::MetadataValue::publicValue(value));
    }
  }
  // The call site is this line for each record, so it does not show where in the link one arose.
  logger->log(loggerLevel(record.level), record.message, metadata,
              CallSite{__FILE__, "link", __LINE__});
}

void installLinkDiagnosticsLogging() { setLinkDiagnosticsHandler(&logLinkDiagnostic); }

}  // namespace nimbrel
