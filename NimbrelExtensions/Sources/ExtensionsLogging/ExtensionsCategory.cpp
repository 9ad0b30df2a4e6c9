/*
 * Builds the log category on demand, a new value per call.
 */
#include "ExtensionsLogging/ExtensionsCategory.h"

namespace nimbrel {

Logger::Category extensionsCategory() { return {"Extensions", "\u2795"}; }

}  // namespace nimbrel
