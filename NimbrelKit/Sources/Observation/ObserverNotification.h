#pragma once

namespace nimbrel {

// When an observer of an `Observable` is first called: `initial` also at
// registration, with the current value as both arguments; `change` only on
// later sets.
enum class ObserverNotification { initial, change };

}  // namespace nimbrel
