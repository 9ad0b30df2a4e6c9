#pragma once

#include <string>

#include "Foundation/Error.h"
#include "Logging/CallSite.h"

namespace nimbrel {

// Reports a write that the store refused (a full disk, a read-only file):
// `reportError` with "Cannot write user defaults" and `error` wrapped with
// "Cannot write " and the store key. The typed settings have no way to hand
// the failure back, and a lost setting must not pass unnoticed.
void reportUserDefaultsWriteFailure(const std::string& storeKey, const Error& error,
                                    CallSite site = CallSite::current());

}  // namespace nimbrel
