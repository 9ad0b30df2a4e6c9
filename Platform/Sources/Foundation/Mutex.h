#pragma once

#include <mutex>

// Annotations for clang's thread-safety analysis (-Wthread-safety): they
// state which mutex guards which field, and clang checks every access. Other
// compilers see nothing.
#if defined(__clang__)
#define NIMBREL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NIMBREL_THREAD_ANNOTATION(x)
#endif

#define NIMBREL_CAPABILITY(name) NIMBREL_THREAD_ANNOTATION(capability(name))
#define NIMBREL_SCOPED_CAPABILITY NIMBREL_THREAD_ANNOTATION(scoped_lockable)
#define NIMBREL_GUARDED_BY(mutex) NIMBREL_THREAD_ANNOTATION(guarded_by(mutex))
#define NIMBREL_REQUIRES(...) NIMBREL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define NIMBREL_EXCLUDES(...) NIMBREL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NIMBREL_ACQUIRE(...) NIMBREL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define NIMBREL_RELEASE(...) NIMBREL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace nimbrel {

// A `std::mutex` that clang's thread-safety analysis knows as a capability:
// fields marked `NIMBREL_GUARDED_BY(mutex)` may only be touched while it is
// held, through `MutexLock`. Not recursive; any thread.
class NIMBREL_CAPABILITY("mutex") Mutex {
 public:
  void lock() NIMBREL_ACQUIRE() { mutex_.lock(); }
  void unlock() NIMBREL_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a `Mutex` for its scope.
class NIMBREL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) NIMBREL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() NIMBREL_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace nimbrel
