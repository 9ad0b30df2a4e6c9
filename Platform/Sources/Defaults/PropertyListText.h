#pragma once

#include <string>

#include "Foundation/Value.h"

namespace nimbrel {

// The old-style property-list text in which the defaults tool shows values:
//   {
//       count = 2;
//       "display name" = "A B";
//       list =     (
//           1,
//           "two words"
//       );
//   }
// Strings are quoted only when they hold more than letters, digits and
// "$./_" (or are empty), with \" \\ \n \t \r and \Uxxxx escapes inside
// quotes; booleans print as 1 and 0, reals in their shortest form, data as
// {length = 3, bytes = 0x010203}, dates as "2024-01-02 03:04:05 +0000" and a
// null as <null>. A nested collection starts on its key's line, indented by
// its own level, as the platform prints it.
std::string propertyListText(const Value& value);

// What `defaults read <domain> <key>` prints for a value: a string bare,
// anything else as `propertyListText`.
std::string defaultsValueText(const Value& value);

}  // namespace nimbrel
