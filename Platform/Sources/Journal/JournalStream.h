#pragma once

namespace nimbrel {

// Whether `fd` is the journal stream a service manager connected it to: the
// manager names that stream in JOURNAL_STREAM as "<device>:<inode>", and the
// variable counts only while `fd` is still that very file (a child whose
// output was redirected inherits the variable but not the stream).
// `journalStream` is the variable's value, or null when it is unset.
bool isJournalStream(int fd, const char* journalStream);

// The same for the process's own JOURNAL_STREAM.
bool isJournalStream(int fd);

}  // namespace nimbrel
