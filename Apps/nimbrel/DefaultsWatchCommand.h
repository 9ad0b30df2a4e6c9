#pragma once

#include <string>
#include <vector>

namespace nimbrel::cli {

// `nimbrel defaults watch [--json] <domain> [<key>]`: prints one line for
// each change of the domain (or of one key) as it happens, whichever process
// makes it, until interrupted (SIGINT or SIGTERM, then exit 0).
//   plain:  <key> = <value>        the value in its one-line debug form
//           <key> deleted
//   --json: {"domain":"<d>","key":"<k>","kind":"<kind>","value":<json>}
//           {"domain":"<d>","key":"<k>","deleted":true}
// Data is base64 and a date its seconds since 2001 (as the JSON writer puts
// them); `kind` tells them apart from strings and numbers. Each line is
// flushed as it is written. A domain with no store file yet gets an empty
// one, so its first key is seen. `arguments` starts with "watch". Returns
// 2 after the usage text for bad arguments, 1 when the store cannot be
// opened.
int runDefaultsWatch(const std::vector<std::string>& arguments);

}  // namespace nimbrel::cli
