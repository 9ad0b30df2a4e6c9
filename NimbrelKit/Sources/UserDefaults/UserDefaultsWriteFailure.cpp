/*
 * Wraps the store's error in a message that names the key, then reports it, with the same call
 * site given to both.
 */
#include "UserDefaults/UserDefaultsWriteFailure.h"

#include "Errors/NimbrelError.h"
#include "Helpers/ErrorReporting/ErrorReporting.h"

namespace nimbrel {

void reportUserDefaultsWriteFailure(const std::string& storeKey, const Error& error,
                                    CallSite site) {
  reportError("Cannot write user defaults",
              Error(nimbrelError(error, "Cannot write " + storeKey, site)), true, site);
}

}  // namespace nimbrel
