/*
 * Finds out which permissions a run target declares, formats them as lines and shows them once for
 * each pair of target and permissions. The memory of what was shown is a text file of digests,
 * read whole and written back whole with the new digest at its end. Trouble with that file is not
 * reported, as it costs no more than a repeated notice.
 */
#include "PermissionsNotice.h"

#include <cstdio>
#include <system_error>

#include "Digest/SHA256.h"
#include "FileSystem/BaseDirectories.h"
#include "FileSystem/Files.h"
#include "JSON/JSONWriter.h"
#include "Link/ServicePaths.h"
#include "Packaging/ResourceBundle.h"

namespace nimbrel::cli {
namespace {

constexpr const char* kShownFileName = "shown-permissions";
// Bounds the file: older lines go first.
constexpr std::size_t kMostRemembered = 1000;

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

}  // namespace

Result<ExtensionPermissions> permissionsOfRunTarget(const RunTarget& target) {
  // Only an example has a location that is a name inside the bundle; for it the package.json found
  // there leads to the directory to read.
  if (target.kind != RunTarget::Kind::example) return permissionsOfPackage(target.location);
  const auto manifest =
      resourceBundle().pathForResource("package", "json", "examples/" + target.location);
  if (!manifest) return ExtensionPermissions();
  return permissionsOfPackage(manifest->parent_path());
}

std::vector<std::string> permissionLines(const ExtensionPermissions& permissions) {
  std::vector<std::string> lines;
  if (!permissions.network.empty()) lines.push_back("  network: " + joined(permissions.network));
  if (!permissions.files.empty()) {
    std::vector<std::string> shown;
    for (const std::string& entry : permissions.files) {
      auto expanded = expandingBaseDirectoryVariables(entry);
      // The expansion is added when it differs from the entry; an entry that does not expand is
      // shown as it was declared.
      shown.push_back(expanded && expanded->string() != entry
                          ? entry + " (" + expanded->string() + ")"
                          : entry);
    }
    lines.push_back("  files: " + joined(shown));
  }
  return lines;
}

void showPermissionsOnFirstRun(const std::string& target, const ExtensionPermissions& permissions) {
  if (permissions.empty()) return;
  std::error_code ignored;
  std::string key = target;
  // Two spellings of one directory, such as ./ext and its full path, get the same key. If the path
  // cannot be resolved, the target counts as typed.
  if (auto absolute = std::filesystem::weakly_canonical(target, ignored); !ignored) {
    key = absolute.string();
  }
  auto declared = writeJSON(permissions.value());
  // The permissions are part of the digest, so an extension that changes what it declares is
  // announced again.
  const std::string text = key + "\n" + (declared ? *declared : std::string());
  const std::string digest = sha256Hex(text.data(), text.size());

  std::optional<std::filesystem::path> file;
  std::string remembered;
  if (auto directory = serviceStateDirectory()) {
    file = std::filesystem::path(*directory) / kShownFileName;
    // The limit of 1,048,576 bytes is ample: 1000 lines of 64 hex digits and a newline make 65,000
    // bytes.
    if (auto read = readFileText(*file, 1 << 20)) remembered = std::move(*read);
  }
  std::vector<std::string> lines;
  // Walks the lines that end in a newline; a cut-off last line is dropped and so disappears at the
  // next rewrite.
  for (std::size_t start = 0, end; (end = remembered.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(remembered.substr(start, end - start));
    if (lines.back() == digest) return;
  }

  // Pushes out buffered standard output first, so the notice does not overtake earlier text when
  // both streams go to one terminal.
  std::fflush(stdout);
  std::fprintf(stderr,
               "nimbrel run: %s may use these permissions (the \"permissions\" key of its "
               "package.json):\n",
               target.c_str());
  for (const std::string& line : permissionLines(permissions)) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  // Without a state directory the notice has been printed but cannot be remembered.
  if (!file) return;
  lines.push_back(digest);
  if (lines.size() > kMostRemembered) {
    // With 1001 lines this erases the first one, the oldest; the digest just added is at the end
    // and stays.
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMostRemembered));
  }
  std::string updated;
  for (const auto& line : lines) updated += line + "\n";
  (void)writeFileAtomically(*file, updated, 0600);
}

}  // namespace nimbrel::cli
