/*
 * Exercises the file manager helpers that make temporary and per-application directories, test for
 * a directory, find the downloads folder and replace one item by another. Each case works in its
 * own scratch directory, and TMPDIR, HOME and the XDG variables are overridden where a helper
 * takes its location from them. Some replacement cases pass in file operations that fail chosen
 * renames with a fixed errno, then check that the destination is whole and no extra entry is left
 * beside it. The last fixture adds small bundles whose identifier names the directories to be
 * made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "Bundle/Bundle.h"
#include "Errors/NimbrelError.h"
#include "FileSystem/Directories.h"
#include "Foundation/SystemError.h"
#include "Process/FileManager+Additions.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using testing::ScopedEnvironment;
using testing::ScratchDirectory;

// Writes `contents` to `name` inside `scratch`, making its parents first.
void writeWithParents(const ScratchDirectory& scratch, const std::string& name,
                      const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(scratch.file(name)).parent_path());
  scratch.write(name, contents);
}

// Gives -1 when the error is not a SystemError, so an unexpected error type shows up as a failed
// comparison instead of a null dereference.
int errnoOf(const Error& error) {
  const auto* system = error.as<SystemError>();
  return system != nullptr ? system->errnoValue() : -1;
}

// A directory that cannot be listed gives an empty vector. The callers compare with names in
// alphabetical order, so they depend on listDirectory returning entries in that order.
std::vector<std::string> namesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : listDirectory(directory).valueOr({})) names.push_back(entry.name);
  return names;
}

TEST(CreateTemporaryDirectory, MakesAPrivateUUIDNamedDirectoryUnderTMPDIR) {
  ScratchDirectory scratch;
  // Neither level exists yet, so the call has to create the missing parents as well as the
  // temporary directory.
  const std::filesystem::path parent = scratch.path() / "not yet" / "there";
  ScopedEnvironment environment("TMPDIR", parent.string());
  auto made = FileManager::createTemporaryDirectory();
  ASSERT_TRUE(made) << made.error().description();
  const std::filesystem::path directory = made->path();
  EXPECT_EQ(directory.parent_path(), parent);
  const std::string name = directory.filename().string();
  // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters. The set in the next check
  // holds only upper-case letters, so lower-case digits would fail it.
  ASSERT_EQ(name.size(), 36u);
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << name;
  auto status = fileStatus(directory);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->type, FileType::directory);
  // Exactly 0700: the owner has full access, group and others have none.
  EXPECT_EQ(status->permissions, 0700u);

  auto second = FileManager::createTemporaryDirectory();
  ASSERT_TRUE(second);
  EXPECT_NE(second->path(), made->path());
}

TEST(CreateTemporaryDirectory, RefusesAnythingAlreadyAtThePath) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.path() / "elsewhere");
  // Set explicitly because the umask affects the mode of a new directory, and the check at the end
  // needs a known value.
  ASSERT_EQ(::chmod(scratch.file("elsewhere").c_str(), 0755), 0);
  std::filesystem::create_directory(scratch.path() / "directory");
  scratch.write("file", "x");
  std::filesystem::create_directory_symlink(scratch.path() / "elsewhere", scratch.path() / "link");
  std::filesystem::create_symlink(scratch.path() / "nowhere", scratch.path() / "dangling");
  // The links are the subtle cases. A test that follows them would take "link" for a usable
  // directory and "dangling" for a free path, while both have to count as occupied.
  for (const char* name : {"directory", "file", "link", "dangling"}) {
    SCOPED_TRACE(name);
    auto made = FileManager::createTemporaryDirectory(scratch.path(), name);
    ASSERT_FALSE(made);
    EXPECT_EQ(errnoOf(made.error()), EEXIST);
  }
  // The link's target was not taken over.
  EXPECT_EQ(fileStatus(scratch.path() / "elsewhere")->permissions, 0755u);
  // Creating the directory through the dangling link would have made this path exist.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "nowhere"));
}

TEST(IsDirectory, TrueOnlyForAnExistingDirectory) {
  ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.path() / "directory");
  scratch.write("file", "x");
  std::filesystem::create_directory_symlink(scratch.path() / "directory",
                                            scratch.path() / "link to directory");
  std::filesystem::create_symlink(scratch.path() / "file", scratch.path() / "link to file");
  std::filesystem::create_symlink(scratch.path() / "nowhere", scratch.path() / "dangling");
  // A link counts as whatever it leads to, so the same kind of link gives true for a directory and
  // false for a file. A link without a target is treated like a missing path.
  const std::pair<const char*, bool> cases[] = {
      {"directory", true},     {"link to directory", true}, {"file", false},
      {"link to file", false}, {"dangling", false},         {"missing", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileManager::isDirectory(scratch.file(name)), expected);
  }
}

TEST(DownloadsDirectory, IsADirectoryURLFromTheUserDirectorySettings) {
  ScratchDirectory config;
  // Both expected paths are built from this HOME. The config directory starts out empty, so the
  // first lookup falls back to Downloads below it.
  ScopedEnvironment environment("HOME", "/home/ada");
  environment.set("XDG_CONFIG_HOME", config.path().string());
  EXPECT_EQ(FileManager::downloadsDirectory().valueOr(URL::fileURL("/")).absoluteString(),
            "file:///home/ada/Downloads/");
  // $HOME inside the quoted setting is expanded and the space is kept. The second lookup has to
  // read the file afresh, since the first one ran before it existed.
  config.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming files\"\n");
  EXPECT_EQ(FileManager::downloadsDirectory().valueOr(URL::fileURL("/")).path(),
            "/home/ada/Incoming files");
}

// Fails the renames into place with EIO, after the copy has been made.
class FailingRenames : public FileOperations {
 public:
  // Both ways of renaming are blocked, so the copy cannot be put in place whichever one the
  // replacement picks; the other operations keep their inherited behaviour.
  int rename(const char*, const char*) override { return fail(); }
  int renameWithFlags(const char*, const char*, unsigned int) override { return fail(); }

 private:
  static int fail() {
    errno = EIO;
    return -1;
  }
};

// A file system without renameat2's flags: they fail with EINVAL, plain
// renames work.
class NoRenameFlags : public FileOperations {
 public:
  int renameWithFlags(const char*, const char*, unsigned int) override {
    errno = EINVAL;
    return -1;
  }
};

// Gives each case a fresh scratch directory and turns a name inside it into the file URL that
// replaceItem takes.
class ReplaceItem : public ::testing::Test {
 protected:
  URL url(const char* name) const { return URL::fileURL(scratch_.file(name)); }

  ScratchDirectory scratch_;
};

TEST_F(ReplaceItem, FreeDestinationGivesFalseAndOccupiedOneTrue) {
  scratch_.write("source", "new contents");
  auto placed = FileManager::replaceItem(url("destination"), url("source"));
  ASSERT_TRUE(placed) << placed.error().description();
  // The value tells whether something was replaced: false here because the destination was free,
  // true for the second call.
  EXPECT_FALSE(*placed);
  EXPECT_EQ(scratch_.read("destination"), "new contents");

  scratch_.write("source", "newer contents");
  auto replaced = FileManager::replaceItem(url("destination"), url("source"));
  ASSERT_TRUE(replaced) << replaced.error().description();
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(scratch_.read("destination"), "newer contents");
  // The source is copied, not moved, so it keeps its contents. The listing that follows shows that
  // no working copy stays behind.
  EXPECT_EQ(scratch_.read("source"), "newer contents");
  EXPECT_EQ(namesIn(scratch_.path()), (std::vector<std::string>{"destination", "source"}));
}

TEST_F(ReplaceItem, DirectoryReplacesDirectoryWhole) {
  writeWithParents(scratch_, "old/stale", "x");
  writeWithParents(scratch_, "new/inner/file", "fresh");
  auto replaced = FileManager::replaceItem(url("old"), url("new"));
  ASSERT_TRUE(replaced) << replaced.error().description();
  EXPECT_TRUE(*replaced);
  // The directory is replaced as a unit, not merged: stale is gone and only inner is there.
  EXPECT_EQ(namesIn(scratch_.path() / "old"), (std::vector<std::string>{"inner"}));
  EXPECT_EQ(scratch_.read("old/inner/file"), "fresh");
  EXPECT_EQ(namesIn(scratch_.path()), (std::vector<std::string>{"new", "old"}));
}

TEST_F(ReplaceItem, FailureAtAnyStepLeavesTheDestinationWholeAndNoLeftovers) {
  scratch_.write("destination", "precious");
  scratch_.write("source", "new contents");

  // A failed rename leaves a finished copy to clean up, while the missing source below fails
  // during copying. The listing at the end covers both paths.
  FailingRenames failing;
  auto renameFailed = FileManager::replaceItem(url("destination"), url("source"), failing);
  ASSERT_FALSE(renameFailed);
  EXPECT_EQ(errnoOf(renameFailed.error()), EIO);

  auto copyFailed = FileManager::replaceItem(url("destination"), url("missing source"));
  ASSERT_FALSE(copyFailed);
  EXPECT_EQ(errnoOf(copyFailed.error()), ENOENT);

  EXPECT_EQ(scratch_.read("destination"), "precious");
  EXPECT_EQ(namesIn(scratch_.path()), (std::vector<std::string>{"destination", "source"}));
}

TEST_F(ReplaceItem, WithoutRenameFlagsFilesStillReplaceAndDirectoriesAreRefusedWhole) {
  // A plain rename puts one file over another in a single step, so files do not need the flags.
  // The returned value still has to be right: false for the first call, true for the second.
  NoRenameFlags operations;
  scratch_.write("source", "new contents");
  auto placed = FileManager::replaceItem(url("file"), url("source"), operations);
  ASSERT_TRUE(placed) << placed.error().description();
  EXPECT_FALSE(*placed);
  scratch_.write("source", "newer contents");
  auto replaced = FileManager::replaceItem(url("file"), url("source"), operations);
  ASSERT_TRUE(replaced) << replaced.error().description();
  EXPECT_TRUE(*replaced);
  EXPECT_EQ(scratch_.read("file"), "newer contents");

  writeWithParents(scratch_, "old/kept", "x");
  writeWithParents(scratch_, "new/file", "y");
  // A plain rename cannot put a directory over one that is not empty. Without the flags the call
  // therefore gives up with EINVAL and leaves the old tree as it was.
  auto refused = FileManager::replaceItem(url("old"), url("new"), operations);
  ASSERT_FALSE(refused);
  EXPECT_EQ(errnoOf(refused.error()), EINVAL);
  EXPECT_EQ(scratch_.read("old/kept"), "x");
  EXPECT_EQ(namesIn(scratch_.path()), (std::vector<std::string>{"file", "new", "old", "source"}));
}

// Points the XDG data and cache homes into the scratch directory, so the user's own folders are
// not touched, and writes two bundles: one with an identifier and one whose Info.json has no keys.
class AppDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.set("XDG_DATA_HOME", scratch_.file("data"));
    environment_.set("XDG_CACHE_HOME", scratch_.file("cache"));
    writeWithParents(scratch_, "App.bundle/Info.json",
                     R"({"CFBundleIdentifier": "dev.example.app"})");
    writeWithParents(scratch_, "Nameless.bundle/Info.json", "{}");
  }

  // Relies on SetUp having written the bundle, since value() is taken without checking the result.
  Bundle bundle(const char* name) const { return Bundle::atPath(scratch_.path() / name).value(); }

  // Declared first so that it is built before environment_ and destroyed after it; the variables
  // set there point into this directory.
  ScratchDirectory scratch_;
  ScopedEnvironment environment_;
};

TEST_F(AppDirectories, UpdatesAndClipboardDirectoriesAreMadeAndRemoved) {
  const Bundle app = bundle("App.bundle");
  auto updates = FileManager::createUpdatesDirectory(app);
  ASSERT_TRUE(updates) << updates.error().description();
  EXPECT_EQ(updates->path(), scratch_.file("data/dev.example.app/Updates"));
  EXPECT_TRUE(FileManager::isDirectory(updates->path()));
  // A file in a subdirectory means that the removal has to be recursive.
  writeWithParents(scratch_, "data/dev.example.app/Updates/part/download.zip", "x");

  ASSERT_TRUE(FileManager::removeUpdatesDirectory(app));
  EXPECT_FALSE(std::filesystem::exists(updates->path()));
  // Removing what is already gone is reported as ENOENT, not treated as success.
  auto again = FileManager::removeUpdatesDirectory(app);
  ASSERT_FALSE(again);
  EXPECT_EQ(errnoOf(again.error()), ENOENT);

  auto clipboard = FileManager::createClipboardDirectory(app);
  ASSERT_TRUE(clipboard) << clipboard.error().description();
  // The clipboard directory goes under the cache home, whereas updates go under the data home.
  EXPECT_EQ(clipboard->path(), scratch_.file("cache/dev.example.app/Clipboard"));
  EXPECT_TRUE(FileManager::isDirectory(clipboard->path()));
}

TEST_F(AppDirectories, WithoutApplicationDirectoriesEachOperationSaysWhichFailed) {
  const Bundle nameless = bundle("Nameless.bundle");
  struct Case {
    Result<void> result;
    const char* message;
    const char* function;
  };
  // Drops the URL so that calls with different result types fit in one table; an error is passed
  // on unchanged.
  auto discardValue = [](Result<URL> result) -> Result<void> {
    if (!result) return result.error();
    return success();
  };
  const Case cases[] = {
      {discardValue(FileManager::createUpdatesDirectory(nameless)),
       "Cannot create directory for updates", "createUpdatesDirectory()"},
      {FileManager::removeUpdatesDirectory(nameless), "Cannot remove directory for updates",
       "removeUpdatesDirectory()"},
      {discardValue(FileManager::createClipboardDirectory(nameless)),
       "Cannot create directory for clipboard history", "createClipboardDirectory()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_FALSE(c.result);
    const auto* error = c.result.error().as<NimbrelError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorDescription(), c.message);
    // Searching backwards from position 0 can match only at the very start. What stands between
    // the file name and the function is not checked, so moving code within the source does not
    // break the test.
    EXPECT_EQ(error->location().rfind("FileManager+Additions.cpp:", 0), 0u) << error->location();
    EXPECT_TRUE(error->location().ends_with(std::string(" ") + c.function)) << error->location();
  }
}

}  // namespace
}  // namespace nimbrel
