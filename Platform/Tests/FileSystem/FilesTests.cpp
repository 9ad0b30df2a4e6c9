/*
 * Exercises atomic writing and limited reading of files against a real scratch directory. For
 * writes, a substitute set of system calls fails, interrupts or shortens chosen steps, and the
 * tests then inspect the directory to see that the target is whole and no extra name remains. For
 * reads, they check the size limit, the operation, errno value and path carried by an error, and
 * the refusal of symbolic links. Errors are inspected by casting them to their concrete type,
 * which gives null when the type is a different one.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "FileSystem/Directories.h"
#include "FileSystem/FileKindError.h"
#include "FileSystem/Files.h"
#include "Foundation/SystemError.h"
#include "TestSupport/ScratchDirectory.h"

namespace nimbrel {
namespace {

using testing::ScratchDirectory;

// Gives -1 for an error of another type. Real errno values are positive, so such an error cannot
// match an expected code by chance.
int errnoOf(const Error& error) {
  const auto* system = error.as<SystemError>();
  return system != nullptr ? system->errnoValue() : -1;
}

// Names come in the order listDirectory gives them. The callers expect one name or none, so they
// do not depend on that order; a test with several names would have to sort them.
std::vector<std::string> namesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  auto entries = listDirectory(directory);
  if (entries) {
    for (const auto& entry : *entries) names.push_back(entry.name);
  }
  return names;
}

// The value none lets every call through to the real operation, for tests that want interruptions
// or short writes without a failure.
enum class Step { none, write, fsync, rename };

// Fails the chosen step with EIO; optionally interrupts each step once and
// writes at most a few bytes per call, as a slow device may.
class FaultyOperations final : public FileOperations {
 public:
  explicit FaultyOperations(Step failing, bool interruptFirst = false, std::size_t chunk = 0)
      : failing_(failing), interrupt_(interruptFirst), chunk_(chunk) {}

  // The chosen failure is tested before the interruption, so a failing step reports EIO at once
  // and never EINTR.
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (failing_ == Step::write) return fail(EIO);
    if (interruptOnce(interruptedWrite_)) return -1;
    // A chunk of 0 means no limit. With a chunk of 3, writing 1000 bytes takes 334 calls that make
    // progress: 333 of 3 bytes and one of 1.
    return FileOperations::write(fd, data, chunk_ > 0 && size > chunk_ ? chunk_ : size);
  }
  int fsync(int fd) override {
    if (failing_ == Step::fsync) return fail(EIO);
    if (interruptOnce(interruptedFsync_)) return -1;
    return FileOperations::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    // Rename fails with EXDEV, the code for a move between file systems, and not with EIO. It is
    // also the one step here that is not interrupted.
    if (failing_ == Step::rename) return fail(EXDEV);
    return FileOperations::rename(from, to);
  }

 private:
  // Follows the system call convention of setting errno and returning -1, so the code under test
  // sees what a real failure looks like.
  static int fail(int value) {
    errno = value;
    return -1;
  }
  // Takes the flag by reference because write and fsync keep separate ones: an interrupted write
  // does not use up the interruption of fsync.
  bool interruptOnce(bool& done) {
    if (!interrupt_ || done) return false;
    done = true;
    errno = EINTR;
    return true;
  }

  Step failing_;
  bool interrupt_;
  std::size_t chunk_;
  bool interruptedWrite_ = false;
  bool interruptedFsync_ = false;
};

TEST(WriteFileAtomically, FailureAtAnyStepKeepsTheOldFileWholeAndLeavesNoTemporary) {
  struct Case {
    Step step;
    const char* operation;
    int errnoValue;
  };
  const Case cases[] = {
      {Step::write, "write", EIO},
      {Step::fsync, "fsync", EIO},
      {Step::rename, "rename", EXDEV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // A new directory for each failing step, so a temporary file left behind in one case cannot be
    // mistaken for one from the next.
    ScratchDirectory directory;
    const std::string target = directory.write("settings.json", "old contents");
    FaultyOperations operations(c.step);

    auto written = writeFileAtomically(target, "new contents", 0644, operations);

    ASSERT_FALSE(written);
    const auto* error = written.error().as<SystemError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->operation(), c.operation);
    EXPECT_EQ(error->errnoValue(), c.errnoValue);
    // The two checks belong together: the target still has its old bytes, and its name is the sole
    // entry, so the temporary file was removed.
    EXPECT_EQ(directory.read("settings.json"), "old contents");
    EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"settings.json"});
  }
}

TEST(WriteFileAtomically, FailureWhenNoFileExistedLeavesNothing) {
  ScratchDirectory directory;
  // fsync works on an open descriptor, so the failure comes after a file was opened for writing.
  // The empty directory afterwards shows that it was cleaned up.
  FaultyOperations operations(Step::fsync);
  auto written = writeFileAtomically(directory.file("new"), "bytes", 0644, operations);
  ASSERT_FALSE(written);
  EXPECT_TRUE(namesIn(directory.path()).empty());
}

TEST(WriteFileAtomically, RetriesInterruptedCallsAndShortWrites) {
  ScratchDirectory directory;
  const std::string target = directory.write("data", "old");
  // The first write and the first fsync return EINTR, and later writes accept at most 3 bytes. The
  // writer has to repeat the interrupted calls and continue from where a short write stopped.
  FaultyOperations operations(Step::none, /*interruptFirst=*/true, /*chunk=*/3);
  const std::string contents(1000, 'x');
  ASSERT_TRUE(writeFileAtomically(target, contents, 0644, operations));
  EXPECT_EQ(directory.read("data"), contents);
  EXPECT_EQ(namesIn(directory.path()), std::vector<std::string>{"data"});
}

TEST(WriteFileAtomically, NewFileGetsTheModeThroughTheUmask) {
  ScratchDirectory directory;
  // The umask belongs to the whole process, so it is put back before the first assertion, which
  // could leave the test early. The expected mode is 0777 without the bits of 022, which is 0755.
  const mode_t previous = ::umask(022);
  auto written = writeFileAtomically(directory.file("script"), "#!/bin/sh\n", 0777);
  ::umask(previous);
  ASSERT_TRUE(written);
  auto status = fileStatus(directory.file("script"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->permissions, 0755u);
}

TEST(WriteFileAtomically, MissingDirectoryFailsWithoutCreatingIt) {
  ScratchDirectory directory;
  auto written = writeFileAtomically(directory.path() / "absent" / "file", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(errnoOf(written.error()), ENOENT);
  EXPECT_TRUE(namesIn(directory.path()).empty());
}

TEST(ReadFile, ReadsWholeFilesUpToTheLimit) {
  ScratchDirectory directory;
  const std::string big(200 * 1024, 'b');  // several read buffers
  directory.write("big", big);
  directory.write("empty", "");

  // The limit is inclusive: 204,800 bytes pass with a limit of 204,800, while a limit one byte
  // lower gives EFBIG and no partial text.
  auto text = readFileText(directory.file("big"), big.size());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, big);
  auto data = readFileData(directory.file("empty"));
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->empty());

  auto tooBig = readFileText(directory.file("big"), big.size() - 1);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(errnoOf(tooBig.error()), EFBIG);
}

TEST(ReadFile, LimitHoldsForFilesWithoutASize) {
  // /proc files report a size of 0 and are only measured by reading them.
  auto limited = readFileText("/proc/self/status", 16);
  // The status text is longer than 16 bytes, so the limit has to be enforced while reading,
  // whatever size the file reports.
  ASSERT_FALSE(limited);
  EXPECT_EQ(errnoOf(limited.error()), EFBIG);
}

TEST(ReadFile, ReportsTheFailingStep) {
  ScratchDirectory directory;
  struct Case {
    std::string path;
    const char* operation;
    int errnoValue;
  };
  // Opening a directory for reading succeeds on Linux. The error therefore appears at the read
  // step, as EISDIR, and must name that step instead of open.
  const Case cases[] = {
      {directory.file("missing"), "open", ENOENT},
      {directory.path().string(), "read", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto text = readFileText(c.path);
    ASSERT_FALSE(text);
    const auto* error = text.error().as<SystemError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->operation(), c.operation);
    EXPECT_EQ(error->errnoValue(), c.errnoValue);
    EXPECT_EQ(error->subject(), c.path);
  }
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// A path checked with its links resolved is read only while no link has
// been put into it since: in a directory, or as the file itself.
TEST(ReadRegularFileWithoutLinks, RefusesALinkAnywhereInThePath) {
  ScratchDirectory directory;
  std::filesystem::create_directory(directory.path() / "real");
  directory.write("real/file", "contents");
  // Relative link targets are resolved from the directory that holds the link, so "swapped" leads
  // to "real" beside it, and "real/alias" leads to "real/file".
  std::filesystem::create_directory_symlink("real", directory.path() / "swapped");
  std::filesystem::create_symlink("file", directory.path() / "real/alias");

  // The scratch directory's own path may pass through a link ($TMPDIR).
  const std::filesystem::path root = std::filesystem::canonical(directory.path());
  auto read = readRegularFileWithoutLinks(root / "real/file");
  ASSERT_TRUE(read) << read.error().localizedDescription();
  EXPECT_EQ(std::string(read->begin(), read->end()), "contents");
  // The first path has the link in a directory part and the second has it as the file itself. Both
  // lead to the readable file above, so the refusal comes from the link alone.
  for (const char* linked : {"swapped/file", "real/alias"}) {
    SCOPED_TRACE(linked);
    auto refused = readRegularFileWithoutLinks(root / linked);
    ASSERT_FALSE(refused);
    const auto* kind = refused.error().as<FileKindError>();
    ASSERT_NE(kind, nullptr) << refused.error().localizedDescription();
    EXPECT_EQ(kind->reason(), "not a regular file (a symbolic link)");
  }
  // Only a final link counts for the plain read.
  EXPECT_TRUE(readRegularFileData(directory.path() / "swapped/file"));
}

}  // namespace
}  // namespace nimbrel
