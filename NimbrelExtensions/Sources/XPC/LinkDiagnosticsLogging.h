#pragma once

#include "Link/LinkDiagnostics.h"
#include "Logging/Logger.h"

namespace nimbrel {

// The link's diagnostic records as records of the extension host's logger:
// same level, the record's message, and its details as public metadata
// (they name connections, services, uids and error texts, never user data).
void logLinkDiagnostic(const LinkDiagnostic& record);

// Routes every later link record through `logLinkDiagnostic`. Call once at
// start-up, before any listener or connection exists.
void installLinkDiagnosticsLogging();

}  // namespace nimbrel
