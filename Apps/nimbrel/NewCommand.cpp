#include "NewCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "Foundation/Value.h"
#include "JSON/JSONWriter.h"
#include "Packaging/PackageFiles.h"
#include "Packaging/ResourceBundle.h"

namespace nimbrel::cli {

namespace {

// The example the new package starts from.
constexpr const char* kStarterExample = "list";

void fail(const std::string& message) {
  std::fprintf(stderr, "nimbrel new: %s\n", message.c_str());
}

// Creates `file` with `contents`; never replaces an existing file (O_EXCL).
bool writeNewFile(const std::filesystem::path& file, const std::string& contents) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    fail("cannot create " + file.string() + ": " + std::strerror(errno));
    return false;
  }
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t count = ::write(fd, contents.data() + written, contents.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      fail("cannot write " + file.string() + ": " + std::strerror(errno));
      ::close(fd);
      ::unlink(file.c_str());
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  if (::close(fd) != 0) {
    fail("cannot write " + file.string() + ": " + std::strerror(errno));
    ::unlink(file.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> starterEntryPoint() {
  const auto file = resourceBundle().pathForResource(kPackageEntryPointFileName, {},
                                                     std::string("examples/") + kStarterExample);
  if (!file) return std::nullopt;
  std::ifstream stream(*file, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (!stream.good() && !stream.eof()) return std::nullopt;
  return text;
}

}  // namespace

void printNewUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel new <directory>\n"
      "  writes package.json and index.js of a starting extension (a list with\n"
      "  filtering) into the directory, which is made when missing\n",
      stream);
}

int runNewCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1 || arguments[0].empty() || arguments[0].starts_with("-")) {
    printNewUsage(stderr);
    return 2;
  }
  const std::filesystem::path directory = std::filesystem::absolute(arguments[0]);
  const std::filesystem::path manifestFile = directory / kPackageManifestFileName;
  const std::filesystem::path entryPointFile = directory / kPackageEntryPointFileName;

  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error || !std::filesystem::is_directory(directory)) {
    fail("cannot make the directory " + directory.string() + ": " +
         (error ? error.message() : "a file of that name exists"));
    return 1;
  }
  for (const auto& file : {manifestFile, entryPointFile}) {
    if (std::filesystem::symlink_status(file, error).type() !=
        std::filesystem::file_type::not_found) {
      fail(file.string() + " exists already; nothing was written");
      return 1;
    }
  }

  const auto entryPoint = starterEntryPoint();
  if (!entryPoint) {
    fail(std::string("cannot read the \"") + kStarterExample + "\" example of the resource bundle");
    return 1;
  }
  std::string name =
      (directory.filename().empty() ? directory.parent_path() : directory).filename().string();
  if (name.empty()) name = "extension";
  JSONWriteOptions layout;
  layout.prettyPrinted = true;
  layout.withoutEscapingSlashes = true;
  auto manifest = writeJSON(
      Value(Dictionary{{"name", Value(name)}, {"hasUserInterface", Value(true)}}), layout);
  if (!manifest) {
    fail(manifest.error().localizedDescription());
    return 1;
  }
  if (!writeNewFile(manifestFile, *manifest + "\n")) return 1;
  if (!writeNewFile(entryPointFile, *entryPoint)) {
    ::unlink(manifestFile.c_str());
    return 1;
  }
  std::printf("Wrote %s and %s.\nRun it with:  nimbrel run %s\n", manifestFile.c_str(),
              entryPointFile.c_str(), arguments[0].c_str());
  return 0;
}

}  // namespace nimbrel::cli
