#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Defaults/UserDefaults.h"
#include "Foundation/Result.h"

namespace nimbrel::test_support {

// Opens the existing store of `domain` after making its file read-only, so
// that SQLite can only open it for reading and every write fails as on a
// write-protected file. Root ignores file modes, so this thread's
// CAP_DAC_OVERRIDE is dropped from its effective set while the file is
// opened and raised again afterwards (capabilities are per thread).
inline Result<std::unique_ptr<UserDefaults>> openReadOnly(const std::string& domain,
                                                          const std::filesystem::path& directory) {
  auto file = UserDefaults::databasePath(domain, directory);
  if (!file) return file.error();
  ::chmod(file->c_str(), 0444);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved[2] = {};
  const bool haveCaps = ::geteuid() == 0 && ::syscall(SYS_capget, &header, saved) == 0;
  if (haveCaps) {
    __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
    lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    ::syscall(SYS_capset, &header, lowered);
  }
  auto store = UserDefaults::open(domain, directory);
  if (haveCaps) ::syscall(SYS_capset, &header, saved);
  return store;
}

}  // namespace nimbrel::test_support
