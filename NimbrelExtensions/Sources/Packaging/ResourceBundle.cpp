#include "Packaging/ResourceBundle.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "Bundle/ProcessInfo.h"
#include "Foundation/Precondition.h"

namespace nimbrel {
namespace {

// Stands for "this module's code" when the dynamic linker is asked which
// binary file holds it.
class BundleFinder {
 public:
  static void anchor() {}
};

// The directory of the binary file that holds this module's code. For code
// linked into the executable the linker reports the program by the name it
// was started with (maybe relative, maybe empty), so the executable's own
// resolved path is used then.
std::optional<std::filesystem::path> codeDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&BundleFinder::anchor), &info) == 0 ||
      info.dli_fname == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path file(info.dli_fname);
  if (file.empty() || file.is_relative()) {
    const auto& executable = ProcessInfo::executablePath();
    if (!executable) return std::nullopt;
    file = *executable;
  }
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(file, error);
  if (error) resolved = file;
  return resolved.parent_path();
}

}  // namespace

std::vector<std::filesystem::path> resourceBundleSearchDirectories() {
  std::vector<std::filesystem::path> directories;
  auto add = [&](const std::filesystem::path& directory) {
    if (directory.empty()) return;
    const std::filesystem::path normal = directory.lexically_normal();
    if (std::find(directories.begin(), directories.end(), normal) == directories.end()) {
      directories.push_back(normal);
    }
  };
  const Bundle& main = Bundle::main();
  add(main.resourcePath());
  if (auto code = codeDirectory()) add(*code);
  add(main.bundlePath());
  return directories;
}

std::optional<Bundle> findResourceBundle(const std::vector<std::filesystem::path>& directories) {
  const std::string bundleDirectory = std::string(kExtensionsResourceBundleName) + ".bundle";
  for (const auto& directory : directories) {
    auto bundle = Bundle::atPath(directory / bundleDirectory);
    if (bundle) return std::move(bundle).value();
  }
  return std::nullopt;
}

Bundle requireResourceBundle(const std::vector<std::filesystem::path>& directories) {
  auto bundle = findResourceBundle(directories);
  if (!bundle) {
    fatalError("unable to find bundle named " + std::string(kExtensionsResourceBundleName));
  }
  return std::move(*bundle);
}

const Bundle& resourceBundle() {
  // Deliberately never destroyed: loads may still run while the process exits.
  static const Bundle* const bundle =
      new Bundle(requireResourceBundle(resourceBundleSearchDirectories()));
  return *bundle;
}

}  // namespace nimbrel
