/*
 * Checks the numbering of file events and the translation of inotify masks into event flags. Ids
 * come from a clock reading but rise strictly, so each is the larger of the reading and the last
 * id plus one. A settable clock makes both branches of that rule visible.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cstdint>

#include "FileWatch/EventIdGenerator.h"
#include "FileWatch/FileEvent.h"
#include "FileWatch/InotifyMask.h"

namespace nimbrel {
namespace {

TEST(EventIdGenerator, IdsFollowTheClockAndNeverRepeatOrFall) {
  // Captured by reference below, so assigning to it moves the generator's clock.
  std::uint64_t clock = 1'000;
  EventIdGenerator ids([&] { return clock; });
  EXPECT_EQ(ids.current(), 1'000u);
  EXPECT_EQ(ids.next(), 1'000u);
  EXPECT_EQ(ids.next(), 1'001u);  // same clock reading: one more
  clock = 5'000;
  // Asking for the current id does not use it up: the call to next that follows returns the same
  // number.
  EXPECT_EQ(ids.current(), 5'000u);
  EXPECT_EQ(ids.next(), 5'000u);
  clock = 10;  // the wall clock was set back
  // The last id was 5000, so 5001 wins over the reading of 10.
  EXPECT_EQ(ids.next(), 5'001u);
  EXPECT_EQ(ids.current(), 5'002u);
}

TEST(EventIdGenerator, RealClockIdsLieAfterTheLastRun) {
  // A run that ended a moment ago handed out ids up to the clock then.
  EventIdGenerator earlierRun;
  const std::uint64_t lastOfEarlierRun = earlierRun.next();
  EventIdGenerator thisRun;
  EXPECT_GT(thisRun.next(), lastOfEarlierRun);
}

TEST(InotifyMask, TranslatesToTheFlagsCallersKnow) {
  namespace f = file_event_flags;
  struct Case {
    std::uint32_t mask;
    // Zero means there is nothing to report. That holds for events about the watched directory
    // itself, even when the mask has the directory bit.
    std::uint32_t flags;
  } cases[] = {
      {IN_CREATE, f::itemCreated | f::itemIsFile},
      {IN_CREATE | IN_ISDIR, f::itemCreated | f::itemIsDir},
      {IN_DELETE, f::itemRemoved | f::itemIsFile},
      {IN_MODIFY, f::itemModified | f::itemIsFile},
      {IN_ATTRIB | IN_ISDIR, f::itemInodeMetaMod | f::itemIsDir},
      {IN_MOVED_FROM, f::itemRenamed | f::itemIsFile},
      {IN_MOVED_TO | IN_ISDIR, f::itemRenamed | f::itemIsDir},
      {IN_IGNORED, 0},
      {IN_DELETE_SELF, 0},
      {IN_MOVE_SELF | IN_ISDIR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(fileEventFlagsForInotifyMask(c.mask), c.flags);
  }
}

}  // namespace
}  // namespace nimbrel
