#include "Foundation/RandomBytes.h"

#include <sys/mman.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

// Straight from the kernel, whatever the length: getrandom may return short
// for long requests when a signal arrives.
Result<void> readKernelRandom(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::getrandom(bytes.data(), bytes.size(), 0);
    if (count < 0) {
      if (errno == EINTR) continue;
      return SystemError::fromErrno("getrandom");
    }
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return success();
}

// The random bytes of one thread, filling a page of their own (255 UUIDs
// per kernel call). The page is marked to read as zeros in a forked child,
// where `unused` is then 0 and the child refills from its own kernel call.
struct RandomPage {
  std::uint32_t unused;  // bytes not yet handed out, at the end of `bytes`
  std::uint8_t bytes[4092];
};
static_assert(sizeof(RandomPage) == 4096);

class ThreadRandomBuffer {
 public:
  ThreadRandomBuffer() {
    void* memory =
        ::mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    // Without the wipe (a kernel before 4.14) a buffer could repeat across
    // a fork; such a thread reads the kernel every time instead.
    if (::madvise(memory, kPageSize, MADV_WIPEONFORK) != 0) {
      ::munmap(memory, kPageSize);
      return;
    }
    page_ = static_cast<RandomPage*>(memory);
  }
  ~ThreadRandomBuffer() {
    if (page_ != nullptr) ::munmap(page_, kPageSize);
  }
  ThreadRandomBuffer(const ThreadRandomBuffer&) = delete;
  ThreadRandomBuffer& operator=(const ThreadRandomBuffer&) = delete;

  Result<void> fill(std::span<std::uint8_t> bytes) {
    if (bytes.empty()) return success();
    if (page_ == nullptr || bytes.size() > sizeof page_->bytes / 4) return readKernelRandom(bytes);
    if (page_->unused < bytes.size()) {
      if (auto read = readKernelRandom(page_->bytes); !read) return read;
      page_->unused = sizeof page_->bytes;
    }
    std::uint8_t* start = page_->bytes + sizeof page_->bytes - page_->unused;
    std::memcpy(bytes.data(), start, bytes.size());
    // Bytes handed out are not kept where a later reader of this memory
    // (a core file) would find them.
    std::memset(start, 0, bytes.size());
    page_->unused -= static_cast<std::uint32_t>(bytes.size());
    return success();
  }

 private:
  static constexpr std::size_t kPageSize = 4096;
  RandomPage* page_ = nullptr;
};

}  // namespace

Result<void> fillRandomBytes(std::span<std::uint8_t> bytes) {
  thread_local ThreadRandomBuffer buffer;
  return buffer.fill(bytes);
}

}  // namespace nimbrel
