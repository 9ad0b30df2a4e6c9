/*
 * Decides whether an extension may use a path, from the files its permissions declare. The
 * constructor expands and normalises the declared entries once; `permittedPath` then checks each
 * request twice, first as spelled and again after symbolic links are resolved. Both forms are
 * returned only when both are covered. The entries' links and kinds are looked up anew on each
 * check, so changes on disk count at once.
 */
#include "HostAccess/FileAccess.h"

#include <system_error>
#include <utility>

#include "Errors/NimbrelError.h"
#include "FileSystem/BaseDirectories.h"
#include "FileSystem/Directories.h"
#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

// Matches whole components only: "/a/../b" is caught, "/a/..b" is not.
bool hasParentComponent(std::string_view path) {
  for (std::size_t start = 0;;) {
    const auto slash = path.find('/', start);
    if (path.substr(start, slash == std::string_view::npos ? slash : slash - start) == "..") {
      return true;
    }
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

// Absolute, lexically normal, without a trailing "/".
std::filesystem::path normalised(const std::filesystem::path& path) {
  // `lexically_normal` keeps a trailing slash, and "/a/b/" would not compare equal to "/a/b" in
  // `covers`. It works on the text alone, so symbolic links stay unresolved.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool isInside(const std::filesystem::path& candidate, const std::filesystem::path& entry) {
  const std::string& inner = candidate.native();
  const std::string& outer = entry.native();
  if (inner == outer) return true;
  // The root needs its own case: in "/etc" the byte after the "/" prefix is "e", so the separator
  // test below would fail. That test is what keeps "/data/app" from covering "/data/apple".
  if (outer == "/") return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

std::string addHint(const std::string& path) {
  return "add \"" + path +
         "\" (or a directory above it) to \"permissions.files\" in the "
         "extension's package.json";
}

}  // namespace

FileAccess::FileAccess(const ExtensionPermissions& permissions) {
  for (const std::string& declared : permissions.files) {
    auto expanded = expandingBaseDirectoryVariables(declared);
    // An entry whose variable cannot be expanded here (no home) covers nothing.
    if (!expanded || !expanded->is_absolute()) continue;
    entries_.push_back({declared, normalised(*expanded)});
  }
}

// An entry counts both as declared and as resolved. If "/home/u/docs" links to "/mnt/docs", a
// request for "/home/u/docs/a" matches the first form, and its real path "/mnt/docs/a" matches the
// second. With no usable entries nothing is covered.
bool FileAccess::covers(const std::filesystem::path& candidate) const {
  for (const Entry& entry : entries_) {
    std::error_code realError, kindError;
    const std::filesystem::path real = std::filesystem::canonical(entry.path, realError);
    // An entry that is a file or does not exist covers only itself; the error codes keep a missing
    // entry from throwing.
    const bool directory = std::filesystem::is_directory(entry.path, kindError);
    for (const auto* root : {&entry.path, realError || real.empty() ? nullptr : &real}) {
      if (root == nullptr) continue;
      if (candidate == *root) return true;
      if (directory && isInside(candidate, *root)) return true;
    }
  }
  return false;
}

Result<PermittedPath> FileAccess::permittedPath(std::string_view requested,
                                                std::string_view verb) const {
  const std::string asked(requested);
  const std::string action(verb);
  // This must look at the raw request, because normalising would fold the ".." away.
  if (hasParentComponent(requested)) {
    return NimbrelError(action + " \"" + asked +
                        "\" is refused: a path with \"..\" is never covered by the \"files\" "
                        "permission; use the path as it is listed in \"permissions.files\"");
  }
  auto expanded = expandingBaseDirectoryVariables(requested);
  if (!expanded || !expanded->is_absolute()) {
    return NimbrelError(action + " \"" + asked +
                        "\" is refused: the \"files\" permission covers absolute paths and paths "
                        "starting with ~, $HOME or an $XDG_ base directory, not this one");
  }
  PermittedPath permitted;
  permitted.path = normalised(*expanded);
  // Checked before the file is looked up, so an uncovered path gets the same refusal whether or
  // not it exists. The hint repeats the request as asked, for example with its "~".
  if (!covers(permitted.path)) {
    return NimbrelError(action + " " + permitted.path.string() +
                        " is not permitted: the extension's \"files\" permission does not list "
                        "it; " +
                        addHint(asked));
  }
  std::error_code error;
  // `canonical` needs an existing path, so a missing file ends here with the system's error.
  permitted.realPath = std::filesystem::canonical(permitted.path, error);
  if (error) {
    return nimbrelError(SystemError(error.value(), "realpath", permitted.path.string()),
                        action + " " + permitted.path.string() + " failed: " + error.message());
  }
  // Catches a link inside a covered directory that leads out of it: "/data/app/link" pointing to
  // "/etc/hosts" passes the first check and is refused here.
  if (!covers(permitted.realPath)) {
    return NimbrelError(action + " " + permitted.path.string() + " is not permitted: it leads to " +
                        permitted.realPath.string() +
                        ", which the extension's \"files\" permission does not list; " +
                        addHint(permitted.realPath.string()));
  }
  return permitted;
}

}  // namespace nimbrel
