#pragma once

#include <pthread.h>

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

// A mutex that clang's thread-safety analysis knows as a capability:
// fields marked `NIMBREL_GUARDED_BY(mutex)` may only be touched while it is
// held, through `MutexLock`. Not recursive; any thread.
//
// For state that two busy threads hand each other in short turns (a queue
// between a reader and a runner): a thread that finds it held tries again
// for a moment before it sleeps in the kernel, so a collision with a holder
// that is about to let go costs no system call on either side (a plain
// mutex sleeps at once, and its holder then has to wake it).
class NIMBREL_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  ~Mutex() { ::pthread_mutex_destroy(&mutex_); }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() NIMBREL_ACQUIRE() { ::pthread_mutex_lock(&mutex_); }
  void unlock() NIMBREL_RELEASE() { ::pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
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
