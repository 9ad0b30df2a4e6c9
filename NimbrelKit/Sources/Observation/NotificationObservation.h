#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Notifications/Notification.h"
#include "Observation/AnyCancellable.h"

namespace nimbrel {

// Observes notifications named `name` about `object` (null: any sender) on
// the process's default notification centre. `callback` runs synchronously
// on the posting thread. The observation lasts until the token is cancelled
// or dropped; any thread.
[[nodiscard]] AnyCancellable observeNotification(std::string name, const void* object,
                                                 std::function<void(const Notification&)> callback);

// The same for several names, registered in list order; one token ends all.
// (A name of its own: a braced list of two names would also read as one
// string built from an iterator pair.)
[[nodiscard]] AnyCancellable observeNotifications(
    const std::vector<std::string>& names, const void* object,
    std::function<void(const Notification&)> callback);

}  // namespace nimbrel
