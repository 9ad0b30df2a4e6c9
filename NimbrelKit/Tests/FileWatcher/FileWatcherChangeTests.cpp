/*
 * Checks the set of change flags that a file event carries and the text made from it. Raw event
 * flags go in as a bit mask, set operations work on those bits, and the description names the
 * known ones in a fixed order. An event joins such a set with a path and an id, and builds its own
 * description from the three.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "FileWatcher/FileWatcherChange.h"
#include "FileWatcher/FileWatcherEvent.h"

namespace nimbrel {
namespace {

using Change = FileWatcherChange;

TEST(FileWatcherChange, DescriptionNamesSetMembersInItsFixedOrder) {
  // One row lists its members in exactly the reverse of the expected order, so the text cannot
  // depend on the order in which they were given.
  struct Case {
    Change change;
    std::string description;
  } cases[] = {
      {Change(), ""},
      {Change{Change::created, Change::isFile}, "isFile, created"},
      {Change{Change::xattrsModified, Change::inodeMetaModified, Change::finderInfoModified,
              Change::changeOwner, Change::renamed, Change::removed, Change::modified,
              Change::created, Change::isSymlink, Change::isLastHardlink, Change::isHardlink,
              Change::isFile, Change::isDirectory},
       "isDir, isFile, isHardlink, isLastHardlink, isSymlink, created, modified, removed, "
       "renamed, changeOwner, finderInfoModified, inodeMetaModified, xattrsModified"},
      // Bits without a name (must-scan, kernel-dropped, history-done, bit 31)
      // are kept but not shown.
      {Change::fromEventFlags(0x1 | 0x4 | 0x10), ""},
      {Change::fromEventFlags(0x80000000u | 0x200 | 0x20000), "isDir, removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.change.description(), c.description);
  }
}

TEST(FileWatcherChange, KeepsEveryBitOfTheEventFlags) {
  // With all 32 bits set the raw value must stay 4294967295. Passing through a signed 32-bit type
  // would turn it into -1.
  EXPECT_EQ(Change::fromEventFlags(0xFFFFFFFFu).rawValue, 0xFFFFFFFFll);
  EXPECT_EQ(Change::fromEventFlags(0x5).rawValue, 0x5);
}

TEST(FileWatcherChange, BehavesAsASetOfBits) {
  // Members combine by OR: 0x100 for created and 0x1000 for modified give 0x1100.
  EXPECT_EQ((Change{Change::created, Change::modified}).rawValue, 0x1100);
  Change change{Change::created, Change::isFile};
  EXPECT_TRUE(change.contains(Change::created));
  // A set is contained only if all its bits are present. Created is there but removed is not, so
  // the answer is false.
  EXPECT_FALSE(change.contains(Change{Change::created, Change::removed}));
  EXPECT_TRUE(Change::created.isSubsetOf(change));
  EXPECT_TRUE(change.isSupersetOf(Change::isFile));
  change.insert(Change::modified);
  change.remove(Change::isFile);
  EXPECT_EQ(change, (Change{Change::created, Change::modified}));
  EXPECT_EQ((change & Change::modified), Change::modified);
  // Exclusive OR drops a bit that both sides have: 0x1100 ^ 0x1000 leaves 0x100, which is created.
  EXPECT_EQ((change ^ Change::modified), Change::created);
  EXPECT_EQ((Change::removed | Change::renamed).rawValue, 0xA00);
  EXPECT_TRUE(Change().isEmpty());
  // The first two elements have equal bits and must count as one, which needs equal values to have
  // equal hashes.
  const std::unordered_set<Change> set{Change::created, Change{Change::created}, Change::removed};
  EXPECT_EQ(set.size(), 2u);
}

TEST(FileWatcherEvent, DescribesPathIdAndChange) {
  const FileWatcherEvent event{42, "/tmp/a", Change{Change::created, Change::isFile}};
  EXPECT_EQ(event.description(), "/tmp/a (42) changed: isFile, created");
  EXPECT_EQ(event.filename(), "a");
  EXPECT_EQ(event.url(), URL::fileURL("/tmp/a"));
  // An empty change still leaves the colon and the space after it at the end of the text.
  EXPECT_EQ((FileWatcherEvent{7, "/tmp/dir/b c.txt", Change()}).description(),
            "/tmp/dir/b c.txt (7) changed: ");
  EXPECT_EQ((FileWatcherEvent{7, "/tmp/dir/b c.txt", Change()}).filename(), "b c.txt");
}

}  // namespace
}  // namespace nimbrel
