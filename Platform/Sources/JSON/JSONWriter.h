#pragma once

#include <string>

#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// How `writeJSON` lays out its text; also the `outputFormatting` of `JSONEncoder`.
struct JSONWriteOptions {
  // One member or element per line, nested levels indented by two spaces,
  // members written `"key" : value`. Empty arrays and objects stay `[]` / `{}`.
  bool prettyPrinted = false;
  // Object keys in byte-wise ascending order instead of insertion order.
  bool sortedKeys = false;
  // Writes "/" as is; by default it is escaped as "\/".
  bool withoutEscapingSlashes = false;
};

// Writes `value` as UTF-8 JSON text (any kind may be at the top level).
// Strings: `"` `\` and control characters are escaped (\b \f \n \r \t, else
// \u00XX), everything else, including non-ASCII, is passed through. Numbers:
// integers in decimal; doubles in the shortest text that reads back as the
// same double, with ".0" added to integral values so they read back as
// doubles (3.0 -> "3.0", 1e20 -> "1e+20"). Data is written as a base64
// string, a date as its seconds since 2001-01-01 (a number).
// Fails with EncodingError invalidValue for a NaN or infinite double ("Unable
// to encode Double.nan directly in JSON.") and for a string or key that is
// not valid UTF-8. Thread-safe.
Result<std::string> writeJSON(const Value& value, const JSONWriteOptions& options = {});

}  // namespace nimbrel
