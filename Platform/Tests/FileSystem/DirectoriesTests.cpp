/*
 * Runs the directory functions against real entries in scratch directories: listing, creating,
 * querying status, and making or checking private and temporary directories. Links, pipes and
 * modes are set up with direct system calls, so the setup does not lean on the functions being
 * tested. Failures are compared by errno, which tells a refusal for the right reason from some
 * other error. A recurring question is whether a symbolic link is followed or taken as an entry of
 * its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileSystem/Directories.h"
#include "FileSystem/TemporaryDirectory.h"
#include "Foundation/SystemError.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using testing::ScratchDirectory;

// Gives -1 for an error that is not a SystemError; no errno has that value, so the comparison
// fails instead of reading through a null pointer.
int errnoOf(const Error& error) {
  const auto* system = error.as<SystemError>();
  return system != nullptr ? system->errnoValue() : -1;
}

TEST(ListDirectory, SortedNamesWithTheTypeOfEachEntryItself) {
  ScratchDirectory directory;
  // Created ahead of a-dir, so creation order differs from the sorted order expected below.
  directory.write("b-file", "x");
  ASSERT_EQ(::mkdir(directory.file("a-dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("a-dir", directory.file("c-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(directory.file("d-fifo").c_str(), 0600), 0);

  auto entries = listDirectory(directory.path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 4u);
  // The link leads to a directory but is listed as a link: the type belongs to the entry and not
  // to its target.
  const std::pair<const char*, FileType> expected[] = {{"a-dir", FileType::directory},
                                                       {"b-file", FileType::regular},
                                                       {"c-link", FileType::symbolicLink},
                                                       {"d-fifo", FileType::other}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ((*entries)[i].name, expected[i].first);
    EXPECT_EQ((*entries)[i].type, expected[i].second);
  }

  auto missing = listDirectory(directory.path() / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(errnoOf(missing.error()), ENOENT);
}

TEST(CreateDirectories, MakesMissingParentsAndKeepsExistingOnes) {
  ScratchDirectory directory;
  const auto deep = directory.path() / "one" / "two" / "three";
  ASSERT_TRUE(createDirectories(deep, 0750));
  ASSERT_TRUE(createDirectories(deep, 0700));  // already there: fine, unchanged
  auto status = fileStatus(deep);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->type, FileType::directory);
  // The umask may take group bits away from the requested 0750, so the group is left unchecked.
  // The owner's bits must be there, and others must have none.
  EXPECT_EQ(status->permissions & 0700u, 0700u);
  EXPECT_EQ(status->permissions & 007u, 0u);

  directory.write("file", "x");
  auto blocked = createDirectories(directory.path() / "file" / "below");
  ASSERT_FALSE(blocked);
  // A regular file stands where a parent directory is needed, which differs from a parent that is
  // missing.
  EXPECT_EQ(errnoOf(blocked.error()), ENOTDIR);
}

TEST(FileStatus, TypeAndSizeWithAndWithoutFollowingLinks) {
  ScratchDirectory directory;
  directory.write("file", "12345");
  ASSERT_EQ(::symlink("file", directory.file("link").c_str()), 0);

  // Five is the length of the target's contents. The link's own size would be 4, the length of the
  // name "file".
  EXPECT_EQ(fileSize(directory.file("link")).valueOr(0), 5u);
  auto linkItself = fileStatus(directory.file("link"), /*followLinks=*/false);
  ASSERT_TRUE(linkItself);
  EXPECT_EQ(linkItself->type, FileType::symbolicLink);
  EXPECT_EQ(fileType(directory.file("link")).valueOr(std::nullopt), FileType::regular);

  // A missing path is a valid answer for the type, a success holding no value, while asking for
  // its size is an error.
  auto absent = fileType(directory.file("absent"));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  auto size = fileSize(directory.file("absent"));
  ASSERT_FALSE(size);
  EXPECT_EQ(errnoOf(size.error()), ENOENT);
}

TEST(IsReadOnlyFileSystem, WritableTemporaryDirectoryAndMissingPath) {
  ScratchDirectory directory;
  auto readOnly = isReadOnlyFileSystem(directory.path());
  ASSERT_TRUE(readOnly);
  EXPECT_FALSE(*readOnly);
  auto missing = isReadOnlyFileSystem(directory.path() / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(errnoOf(missing.error()), ENOENT);
}

TEST(PrivateDirectory, CreatedWithMode0700WhateverTheUmask) {
  ScratchDirectory directory;
  // With no umask, any extra permission bits asked for would survive and show up in the check. The
  // old value is put back before the assertions, since a failing one leaves the test at once and
  // the umask belongs to the whole process.
  const mode_t previous = ::umask(0);
  auto made = createPrivateDirectory(directory.path() / "private");
  ::umask(previous);
  ASSERT_TRUE(made);
  EXPECT_EQ(fileStatus(directory.path() / "private")->permissions, 0700u);
}

TEST(PrivateDirectory, RefusesAnythingAlreadyAtThePath) {
  ScratchDirectory directory;
  // Already has mode 0700, so it is refused for being there and not for its permissions.
  ASSERT_EQ(::mkdir(directory.file("existing").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("existing", directory.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent-target", directory.file("dangling").c_str()), 0);
  for (const char* name : {"existing", "link", "dangling"}) {
    SCOPED_TRACE(name);
    auto made = createPrivateDirectory(directory.path() / name);
    ASSERT_FALSE(made);
    EXPECT_EQ(errnoOf(made.error()), EEXIST);
  }
  // The dangling link was not followed to create its target.
  EXPECT_FALSE(fileType("/nonexistent-target").valueOr(std::nullopt).has_value());
}

TEST(PrivateDirectory, CheckRefusesLinksFilesAndOpenDirectories) {
  ScratchDirectory directory;
  ASSERT_EQ(::mkdir(directory.file("private").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(directory.file("open").c_str(), 0700), 0);
  // The mode given to mkdir is reduced by the umask; chmod sets 0755 exactly.
  ASSERT_EQ(::chmod(directory.file("open").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("private", directory.file("link").c_str()), 0);
  directory.write("file", "");
  struct Case {
    const char* name;
    int errnoValue;  // 0: accepted
  };
  // The link leads to the very directory accepted in the first case, so ENOTDIR shows that the
  // link itself is examined.
  const Case cases[] = {{"private", 0}, {"open", EACCES}, {"link", ENOTDIR}, {"file", ENOTDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = checkPrivateDirectory(directory.path() / c.name);
    if (c.errnoValue == 0) {
      EXPECT_TRUE(checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(errnoOf(checked.error()), c.errnoValue);
    }
  }
}

TEST(TemporaryDirectory, PrivateAndRemovedWithoutFollowingLinks) {
  // Serves both as the parent of the temporary directory and as the target of a link inside it. A
  // removal that followed the link would delete the kept file.
  ScratchDirectory outside;
  const std::string kept = outside.write("kept", "still here");
  std::filesystem::path path;
  {
    auto made = TemporaryDirectory::create("nimbrel-fs-", outside.path());
    ASSERT_TRUE(made);
    path = made->path();
    EXPECT_EQ(fileStatus(path)->permissions, 0700u);
    ASSERT_EQ(::mkdir((path / "sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(outside.path().c_str(), (path / "sub" / "out").c_str()), 0);
    // Ownership passes to the new object, which removes the directory at the closing brace. The
    // move must leave the path unchanged.
    TemporaryDirectory moved = std::move(made).value();
    EXPECT_EQ(moved.path(), path);
  }
  // A lookup that fails counts as something still being there, so an error cannot pass for a
  // successful removal.
  EXPECT_FALSE(fileType(path).valueOr(FileType::other).has_value());
  EXPECT_EQ(outside.read("kept"), "still here");
}

}  // namespace
}  // namespace nimbrel
