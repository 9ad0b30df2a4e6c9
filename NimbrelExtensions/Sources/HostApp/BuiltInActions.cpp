/*
 * Carries out the item actions that the host does itself: copying, pasting and opening. An open
 * target with a scheme is treated as a URL and must be of a kind extensions may open; anything
 * else is looked up as a file inside the package and turned into a file URL. Both routes end in
 * the same openURI call.
 */
#include "HostApp/BuiltInActions.h"

#include <filesystem>
#include <system_error>

#include "Desktop/CopyableToClipboard.h"
#include "Desktop/PasteFromClipboard.h"
#include "Errors/NimbrelError.h"
#include "HostApp/DesktopNamespaces.h"
#include "URL/URL.h"
#include "Workspace/Workspace.h"

namespace nimbrel {
namespace {

// `path` as a file of the package, or a failure saying why not.
Result<std::string> packageFile(const std::string& path,
                                const std::optional<std::string>& packageDirectory) {
  if (!packageDirectory) {
    return NimbrelError("Cannot open " + path + ": the package was not run from a directory");
  }
  std::error_code error;
  // Both paths have their links resolved before they are compared, so a link inside the package
  // that points elsewhere is judged by its target. With root /pkg, "../x" becomes /x, whose
  // relative form starts with ".." and is refused. An absolute path replaces the root when joined
  // and is judged the same way.
  const auto root = std::filesystem::weakly_canonical(*packageDirectory, error);
  const auto file = std::filesystem::weakly_canonical(root / path, error);
  const auto relative = file.lexically_relative(root);
  if (error || relative.empty() || *relative.begin() == "..") {
    return NimbrelError("Cannot open " + path + ": not a file of the package");
  }
  // The package directory itself gets this far, as ".", and is refused here along with other
  // directories.
  if (!std::filesystem::is_regular_file(file, error)) {
    return NimbrelError("Cannot open " + path + ": no such file in the package");
  }
  return file.string();
}

Result<void> open(const std::string& target, const std::optional<std::string>& packageDirectory) {
  std::string uri;
  if (auto url = URL::parse(target); url && url->scheme()) {
    if (!extensionMayOpen(*url)) {
      return NimbrelError("Extensions may open only http, https and mailto URLs, not " + target);
    }
    uri = url->absoluteString();
  } else {
    auto file = packageFile(target, packageDirectory);
    if (!file) return file.error();
    uri = URL::fileURL(*file).absoluteString();
  }
  auto opened = openURI(uri);
  if (!opened) {
    return NimbrelError(NimbrelError::Underlying::both("Cannot open " + uri, opened.error()),
                        CallSite::current());
  }
  return success();
}

}  // namespace

// The first kind that is set wins, in the order copy, paste, open.
Result<void> performBuiltInAction(const ItemAction& action,
                                  const std::optional<std::string>& packageDirectory) {
  if (action.copy) {
    ClipboardText(*action.copy).copyToClipboard();
    return success();
  }
  if (action.paste) {
    // Pasting takes its text from the clipboard, so the text has to be put there first.
    ClipboardText(*action.paste).copyToClipboard();
    pasteFromClipboard();
    return success();
  }
  if (action.open) return open(*action.open, packageDirectory);
  return NimbrelError("The action " + action.id + " is done by the extension, not the host");
}

}  // namespace nimbrel
