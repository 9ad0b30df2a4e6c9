/*
 * Builds a starter package of three files and takes care to leave no half-written one. Argument
 * checks, the look for existing files, the read of the bundled example and the making of both JSON
 * texts come before the first write, so a failure in them writes no file. The writes then go in a
 * fixed order, and one that fails removes the files written before it. The directory itself is
 * made early and stays when a later step fails.
 */
#include "NewCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "FileSystem/Directories.h"
#include "FileSystem/Files.h"
#include "FileSystem/SystemCalls.h"
#include "Foundation/Value.h"
#include "JSON/JSONWriter.h"
#include "Packaging/PackageFiles.h"
#include "Packaging/ResourceBundle.h"
#include "UsageErrors.h"

namespace nimbrel::cli {

namespace {

// The example the new package starts from.
constexpr const char* kStarterExample = "list";

void fail(const std::string& message) {
  std::fprintf(stderr, "nimbrel new: %s\n", message.c_str());
}

// Creates `file` with `contents`; never replaces an existing file (O_EXCL),
// and removes what it made when the write fails.
bool writeNewFile(const std::filesystem::path& file, const std::string& contents) {
  // The exclusive open is what guards a file that appears after runNewCommand looked for existing
  // ones: the open fails instead of cutting it short.
  auto fd = openFile(file, O_WRONLY | O_CREAT | O_EXCL, 0644);
  // This return comes before the unlink on purpose: when the open fails, a file at that path is
  // not one this call made.
  if (!fd) {
    fail(fd.error().localizedDescription());
    return false;
  }
  auto written = writeFully(fd->get(), contents);
  if (written && retryingOnInterrupt([&] { return ::close(fd->release()); }) == 0) return true;
  // If `written` is true here, the contents went out but the close failed, so there is no error
  // value to describe and the message names the file instead.
  fail(written ? "cannot write " + file.string() : written.error().localizedDescription());
  ::unlink(file.c_str());
  return false;
}

// The editor settings of the package: index.js checked against the API's
// typings where this launcher keeps them, so editors complete and check
// the `nimbrel` object.
Result<std::string> editorSettings() {
  // The typings path ends up inside the user's jsconfig.json, so the settings hold for as long as
  // the bundle stays where it is now.
  const auto typings = resourceBundle().pathForResource("index.d.ts", {}, "api");
  if (!typings) return GenericError("Bundle", 0, "the resource bundle has no api/index.d.ts");
  JSONWriteOptions layout;
  layout.prettyPrinted = true;
  // Paths stay readable: "/" is written as it is instead of "\/", which JSON allows as well.
  layout.withoutEscapingSlashes = true;
  // Both files are listed by name. Editors resolve the bare entry point name against the directory
  // of jsconfig.json, while the typings go in with the path the bundle gave.
  auto text = writeJSON(
      Value(Dictionary{
          {"compilerOptions",
           Dictionary{{"checkJs", true}, {"target", "es2022"}, {"lib", Value::Array{"es2022"}}}},
          {"files", Value::Array{kPackageEntryPointFileName, typings->string()}}}),
      layout);
  if (!text) return text.error();
  return *text + "\n";
}

// Reads the entry point from examples/list in the bundle. A bundle without it becomes an ordinary
// error, which the caller reports before any file is written.
Result<std::string> starterEntryPoint() {
  const auto file = resourceBundle().pathForResource(kPackageEntryPointFileName, {},
                                                     std::string("examples/") + kStarterExample);
  if (!file) {
    return GenericError(
        "Bundle", 0, std::string("the resource bundle has no \"") + kStarterExample + "\" example");
  }
  return readFileText(*file);
}

}  // namespace

void printNewUsage(std::FILE* stream) {
  std::fputs(
      "usage: nimbrel new <directory>\n"
      "\n"
      "Writes package.json and index.js of a starting extension (a list with\n"
      "filtering) into the directory, which is made when missing, and a\n"
      "jsconfig.json that points editors at the API's typings; files already\n"
      "there are never replaced.\n"
      "\n"
      "example:\n"
      "  nimbrel new ./my-extension && nimbrel run ./my-extension\n",
      stream);
}

int runNewCommand(const std::vector<std::string>& arguments) {
  const auto wrong = [](const std::string& problem) {
    return usageError("new", problem, printNewUsage);
  };
  if (arguments.empty()) {
    return wrong(
        "which directory? Give the directory to write the package into, as in "
        "nimbrel new ./my-extension");
  }
  for (const std::string& argument : arguments) {
    // This loop ends before arguments are counted, so `new a b -x` complains about -x and not
    // about b. A directory whose name starts with "-" has to be given as ./-name.
    if (argument.starts_with("-")) return wrong("unknown option " + inQuotes(argument));
  }
  if (arguments.size() > 1) {
    return wrong("one directory at a time: got " + inQuotes(arguments[0]) + " and then " +
                 inQuotes(arguments[1]));
  }
  // A quoted but unset shell variable arrives as one empty argument, which the arguments.empty()
  // check above lets through.
  if (arguments[0].empty()) return wrong("the directory name is empty");
  const std::filesystem::path directory = std::filesystem::absolute(arguments[0]);
  const std::filesystem::path manifestFile = directory / kPackageManifestFileName;
  const std::filesystem::path entryPointFile = directory / kPackageEntryPointFileName;
  const std::filesystem::path editorFile = directory / "jsconfig.json";

  if (auto made = createDirectories(directory, 0777); !made) {
    fail("cannot make the directory " + directory.string() + ": " +
         made.error().localizedDescription());
    return 1;
  }
  for (const auto& file : {manifestFile, entryPointFile, editorFile}) {
    // Looks at the link itself, so a dangling symbolic link counts as taken. All three paths are
    // checked before anything is written, and ENOENT is the one result that lets the command go
    // on.
    auto status = fileStatus(file, /*followLinks=*/false);
    if (status || status.error().code() != ENOENT) {
      fail(file.string() + " exists already; nothing was written");
      return 1;
    }
  }

  auto entryPoint = starterEntryPoint();
  if (!entryPoint) {
    fail("cannot read the starting package: " + entryPoint.error().localizedDescription());
    return 1;
  }
  // A trailing slash leaves filename() empty, so the parent path supplies the name:
  // "/home/me/list/" gives "list". For "/" both are empty, and the fallback below applies.
  std::string name =
      (directory.filename().empty() ? directory.parent_path() : directory).filename().string();
  if (name.empty()) name = "extension";
  JSONWriteOptions layout;
  layout.prettyPrinted = true;
  layout.withoutEscapingSlashes = true;
  // Going through the JSON writer escapes the name, so a directory with a quote in its name still
  // gives a valid manifest.
  auto manifest = writeJSON(
      Value(Dictionary{{"name", Value(name)}, {"hasUserInterface", Value(true)}}), layout);
  if (!manifest) {
    fail(manifest.error().localizedDescription());
    return 1;
  }
  auto settings = editorSettings();
  if (!settings) {
    fail("cannot find the API's typings: " + settings.error().localizedDescription());
    return 1;
  }
  if (!writeNewFile(manifestFile, *manifest + "\n")) return 1;
  // writeNewFile has already removed its own partial file when it fails, so each failure branch
  // here removes just the files from the earlier calls. A fourth file would need the same cleanup
  // of the three before it.
  if (!writeNewFile(entryPointFile, *entryPoint)) {
    ::unlink(manifestFile.c_str());
    return 1;
  }
  if (!writeNewFile(editorFile, *settings)) {
    ::unlink(manifestFile.c_str());
    ::unlink(entryPointFile.c_str());
    return 1;
  }
  // The suggested command repeats the directory as it was typed, so it works from the same working
  // directory.
  std::printf("Wrote %s, %s and %s (for editors).\nRun it with:  nimbrel run %s\n",
              manifestFile.c_str(), entryPointFile.c_str(), editorFile.c_str(),
              arguments[0].c_str());
  return 0;
}

}  // namespace nimbrel::cli
