/*
 * Derives an event's URL, file name and readable text from its stored fields on each call, caching
 * nothing.
 */
#include "FileWatcher/FileWatcherEvent.h"

namespace nimbrel {

URL FileWatcherEvent::url() const { return URL::fileURL(eventPath); }

std::string FileWatcherEvent::filename() const { return url().lastPathComponent(); }

std::string FileWatcherEvent::description() const {
  return eventPath + " (" + std::to_string(eventId) + ") changed: " + change.description();
}

}  // namespace nimbrel
