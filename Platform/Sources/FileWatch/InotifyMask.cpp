/*
 * Chooses the inotify events to watch for and translates the kernel's record masks into file-event
 * flags.
 */
#include "FileWatch/InotifyMask.h"

#include <sys/inotify.h>

#include "FileWatch/FileEvent.h"

namespace nimbrel {

std::uint32_t fileEventWatchMask() {
  return IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
         IN_EXCL_UNLINK;
}

std::uint32_t fileEventFlagsForInotifyMask(std::uint32_t mask) {
  namespace f = file_event_flags;
  std::uint32_t flags = 0;
  if (mask & IN_CREATE) flags |= f::itemCreated;
  if (mask & IN_DELETE) flags |= f::itemRemoved;
  if (mask & IN_MODIFY) flags |= f::itemModified;
  if (mask & IN_ATTRIB) flags |= f::itemInodeMetaMod;
  if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) flags |= f::itemRenamed;
  // Without this exit, a record like IN_IGNORED would come out as a bare itemIsFile. IN_CREATE |
  // IN_ISDIR goes on to give itemCreated | itemIsDir.
  if (flags == 0) return 0;
  return flags | ((mask & IN_ISDIR) ? f::itemIsDir : f::itemIsFile);
}

}  // namespace nimbrel
