#include "Foundation/UTF8.h"

#include <simdjson.h>

namespace nimbrel {

bool isValidUTF8(const void* data, std::size_t size) {
  if (size == 0) return true;
  return simdjson::validate_utf8(static_cast<const char*>(data), size);
}

}  // namespace nimbrel
