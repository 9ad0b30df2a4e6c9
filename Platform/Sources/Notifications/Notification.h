#pragma once

#include <string>

#include "Foundation/Value.h"

namespace nimbrel {

// One posted notification: its name, the sender it is about (compared by
// address only, never dereferenced; null for none) and a dictionary of
// property-list values with the details. A plain value, safe to copy between
// threads.
struct Notification {
  std::string name;
  const void* object = nullptr;
  Dictionary userInfo;
};

}  // namespace nimbrel
