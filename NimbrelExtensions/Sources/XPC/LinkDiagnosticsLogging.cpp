/*
 * Each link record becomes one logger call on the thread that reports it, and installing hands the
 * link a plain function pointer that carries no state.
 */
#include "XPC/LinkDiagnosticsLogging.h"

#include "ExtensionsLogging/ExtensionsCategory.h"
#include "ExtensionsLogging/LinkDiagnosticLevel.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

}  // namespace

void logLinkDiagnostic(const LinkDiagnostic& record) {
  // Stays absent, rather than an empty map, when the record has no details.
  std::optional<Logger::Metadata> metadata;
  if (!record.metadata.empty()) {
    metadata.emplace();
    for (const auto& [key, value] : record.metadata) {
      metadata->insert_or_assign(key, Logger::MetadataValue::publicValue(value));
    }
  }
  logger->log(loggerLevel(record.level), record.message, metadata,
              CallSite{__FILE__, "link", __LINE__});
}

void installLinkDiagnosticsLogging() { setLinkDiagnosticsHandler(&logLinkDiagnostic); }

}  // namespace nimbrel
