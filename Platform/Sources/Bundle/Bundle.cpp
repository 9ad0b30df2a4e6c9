/*
 * Loads a directory's Info.json into a dictionary and answers questions about it and the files
 * beside it. Reading and parsing happen in atPath, which returns its errors; main calls it for the
 * directory of the running executable and turns a failure into an empty dictionary. The lookups of
 * files first turn down names whose text leads out of the directory, then join the rest to the
 * bundle path and ask the file system whether the result exists.
 */
#include "Bundle/Bundle.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "Bundle/ProcessInfo.h"
#include "Foundation/SystemError.h"
#include "JSON/JSONParser.h"

namespace nimbrel {
namespace {

constexpr const char* kInfoFileName = "Info.json";

Result<std::string> readWholeFile(const std::filesystem::path& file) {
  // Cleared first so that an error left by an earlier call is not reported as the reason this open
  // failed.
  errno = 0;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return SystemError::fromErrno("open", file.string());
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) return SystemError::fromErrno("read", file.string());
  return text;
}

// A relative path whose components stay inside the directory they are
// appended to.
bool staysInside(const std::filesystem::path& relative) {
  // Joining a rooted path would replace the bundle directory instead of extending it.
  if (relative.has_root_path()) return false;
  // Whole components are compared, so "a/../b" is refused although it ends inside, while a file
  // called "..b" passes. An empty path has no components and passes.
  for (const auto& component : relative) {
    if (component == "..") return false;
  }
  return true;
}

}  // namespace

Bundle::Bundle(std::filesystem::path path, Dictionary info,
               std::optional<std::filesystem::path> runningExecutable)
    : path_(std::move(path)),
      info_(std::move(info)),
      runningExecutable_(std::move(runningExecutable)) {}

Result<Bundle> Bundle::atPath(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::absolute(path, error);
  // On error absolute() returns an empty path, so the path as given takes its place.
  if (error) directory = path;
  const std::filesystem::path infoFile = directory / kInfoFileName;
  auto text = readWholeFile(infoFile);
  if (!text) return text.error();
  auto parsed = parseJSON(*text);
  if (!parsed) {
    return GenericError("Bundle", 1,
                        "The bundle information " + infoFile.string() +
                            " is not valid JSON: " + parsed.error().description());
  }
  // Null when the top level is something else, such as an array. The pointer leads into the parsed
  // value, whose dictionary is moved out below.
  Dictionary* info = parsed->dictionaryValue();
  if (info == nullptr) {
    return GenericError("Bundle", 1,
                        "The bundle information " + infoFile.string() + " is not a JSON object");
  }
  return Bundle(std::move(directory), std::move(*info));
}

const Bundle& Bundle::main() {
  // Allocated and not deleted, so the reference stays valid even for code that runs while static
  // objects are being destroyed at exit.
  static const Bundle* const bundle = [] {
    const auto& executable = ProcessInfo::executablePath();
    if (!executable) return new Bundle({}, {}, std::nullopt);
    const std::filesystem::path directory = executable->parent_path();
    auto found = atPath(directory);
    if (found) {
      // A bundle from atPath has no running executable, so a new one is built from its parts
      // together with it.
      return new Bundle(found->bundlePath(), found->infoDictionary(), executable);
    }
    std::error_code ignored;
    // A missing Info.json is normal for a plain executable and stays silent; one that exists but
    // did not load is worth a message.
    if (std::filesystem::exists(directory / kInfoFileName, ignored)) {
      std::fprintf(stderr, "%s: main bundle without identifier: %s\n",
                   ProcessInfo::processName().c_str(), found.error().description().c_str());
    }
    return new Bundle(directory, {}, executable);
  }();
  return *bundle;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const Value* identifier = info_.find("CFBundleIdentifier");
  if (identifier == nullptr || identifier->stringValue() == nullptr ||
      identifier->stringValue()->empty()) {
    return std::nullopt;
  }
  return *identifier->stringValue();
}

std::optional<std::filesystem::path> Bundle::executablePath() const {
  // The running executable wins over CFBundleExecutable and is not looked up on disk again.
  if (runningExecutable_) return runningExecutable_;
  const Value* name = info_.find("CFBundleExecutable");
  if (name == nullptr || name->stringValue() == nullptr) return std::nullopt;
  const std::filesystem::path relative(*name->stringValue());
  if (relative.empty() || !staysInside(relative)) return std::nullopt;
  std::filesystem::path file = path_ / relative;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name,
                                                             std::string_view type,
                                                             std::string_view subdirectory) const {
  // Drops a single dot, so ".png" and "png" find the same file.
  if (!type.empty() && type.front() == '.') type.remove_prefix(1);
  // A slash would add a path component, and a NUL character would cut the name short when it
  // reaches the system.
  auto plain = [](std::string_view part) {
    return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
  };
  // The names "." and ".." hold no slash and would pass the check above, so they are turned down
  // by name.
  if (name.empty() || name == "." || name == ".." || !plain(name) || !plain(type) ||
      subdirectory.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::filesystem::path directory(subdirectory);
  if (!staysInside(directory)) return std::nullopt;
  std::string fileName(name);
  if (!type.empty()) {
    fileName += '.';
    fileName.append(type);
  }
  // For "icon", ".png" and "images" this is images/icon.png under the bundle path. Normalizing
  // drops "." components, so "./images" gives the same path.
  std::filesystem::path candidate = (path_ / directory / fileName).lexically_normal();
  std::error_code error;
  if (!std::filesystem::exists(candidate, error)) return std::nullopt;
  return candidate;
}

}  // namespace nimbrel
