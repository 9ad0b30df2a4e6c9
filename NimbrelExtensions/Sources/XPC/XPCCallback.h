#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Foundation/Value.h"

namespace nimbrel {

// One entry of a connection's callback table: what the service does with a
// `callback(id:type:data:mode:error:)` message for the id it is registered
// under. Takes (type, data, error) as the host app sent them, absent where
// the message carried nil. Invoked on the extension runtime's queue
// ("extension.js", see ExtensionRuntime.h), in the order the messages
// arrived. Only a call made with a callback function has an entry.
using XPCCallback = std::function<void(std::optional<std::string> type, std::optional<Value> data,
                                       std::optional<Value> error)>;

}  // namespace nimbrel
