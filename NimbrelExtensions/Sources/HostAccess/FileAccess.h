#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Result.h"
#include "Packaging/ExtensionPermissions.h"

namespace nimbrel {

// A path an extension may use, as asked for and as it really is.
struct PermittedPath {
  // The asked-for path expanded and made absolute, "." and "//" removed.
  std::filesystem::path path;
  // The same with every link resolved: the file to open.
  std::filesystem::path realPath;
};

// The "files" permission of one extension: its entries expanded once (home
// and base-directory variables, see ExtensionPermissions) and the check
// every file call goes through. Immutable; safe from any thread.
class FileAccess {
 public:
  explicit FileAccess(const ExtensionPermissions& permissions);

  // The path to use for `requested` (absolute, or starting with "~", "$HOME"
  // or a base-directory variable) when `verb` ("Reading", "Listing",
  // "Opening") it is permitted: the path and its real path (links resolved)
  // must each be an entry or lie below a directory entry (an entry's own
  // real path counts as that entry). Refused, with a NimbrelError naming the
  // "files" permission and the manifest key to add, before anything is
  // opened: a ".." component, a relative path, a path no entry covers, and
  // a link that leads out of what the entries cover. A path that does not
  // exist fails with its system error. Blocking (it resolves links).
  Result<PermittedPath> permittedPath(std::string_view requested, std::string_view verb) const;

 private:
  struct Entry {
    std::string declared;
    std::filesystem::path path;
  };
  bool covers(const std::filesystem::path& candidate) const;

  std::vector<Entry> entries_;
};

}  // namespace nimbrel
