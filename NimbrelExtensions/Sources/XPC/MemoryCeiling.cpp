/*
 * A polling thread compares resident memory with a fixed ceiling and keeps the time of the current
 * crossing in `overSince_`, which no other thread touches. The first reading over the ceiling
 * stops one runtime, later ones wait out the grace, and a reading back under it clears the
 * crossing. The mutex guards just the runtime list and the ending flag, so reading memory and
 * calling runtimes happen without it.
 */
#include "XPC/MemoryCeiling.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "Bundle/ProcessInfo.h"
#include "Defaults/UserDefaults.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "XPC/ExtensionRuntime.h"

namespace nimbrel {
namespace {
constinit ExtensionsFileLogger logger;

std::string megabytes(std::uint64_t bytes) {
  // Rounds up, so a reading one byte over a 1 MB ceiling prints as 2 MB, not as the ceiling
  // itself.
  return std::to_string((bytes + (1u << 20) - 1) >> 20);
}

}  // namespace

std::uint64_t MemoryCeiling::ceilingFromDefaults(std::uint64_t heapLimit) {
  const std::int64_t setting = UserDefaults::standard().integer("ExtensionHostMemoryLimit");
  // A positive setting is used as it is, even below the floor that the computed value keeps.
  if (setting > 0) return static_cast<std::uint64_t>(setting) << 20;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t half =
      pages > 0 && pageSize > 0
          ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2
          : std::uint64_t{4} << 30;
  // With 4 GB of memory and a 2 GB heap limit, half is 2048 MB and the floor 2560 MB, so 2560 MB
  // wins.
  return std::max(half, heapLimit + (std::uint64_t{512} << 20));
}

MemoryCeiling::MemoryCeiling(Options options)
    : options_([&] {
        if (!options.residentMemory) options.residentMemory = &ProcessInfo::residentMemoryBytes;
        if (!options.exitProcess) {
          options.exitProcess = [] {
            // The messages to the host apps leave on the links' threads.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::_exit(1);
          };
        }
        return std::move(options);
      }()) {
  thread_ = std::thread([this] { run(); });
}

MemoryCeiling::~MemoryCeiling() {
  {
    // Setting the flag under the mutex keeps the wake-up from falling between the thread's check
    // and its sleep.
    const std::lock_guard<std::mutex> guard(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void MemoryCeiling::watch(std::weak_ptr<ExtensionRuntime> runtime) {
  const std::lock_guard<std::mutex> guard(mutex_);
  std::erase_if(runtimes_,
                [](const std::weak_ptr<ExtensionRuntime>& held) { return held.expired(); });
  runtimes_.push_back(std::move(runtime));
}

std::vector<std::shared_ptr<ExtensionRuntime>> MemoryCeiling::liveRuntimes() {
  const std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::shared_ptr<ExtensionRuntime>> live;
  for (const auto& held : runtimes_) {
    if (auto runtime = held.lock()) live.push_back(std::move(runtime));
  }
  return live;
}

void MemoryCeiling::run() {
  std::unique_lock<std::mutex> guard(mutex_);
  while (!ending_) {
    wake_.wait_for(guard, options_.interval, [this] { return ending_; });
    if (ending_) return;
    // `liveRuntimes` takes this same non-recursive mutex, so holding it here would deadlock.
    guard.unlock();
    const std::optional<std::uint64_t> resident = options_.residentMemory();
    if (resident && *resident > options_.ceiling) {
      overCeiling(*resident, std::chrono::steady_clock::now());
    } else {
      // A failed reading also lands here and ends the crossing, so the next one gets a full grace.
      overSince_.reset();
    }
    guard.lock();
  }
}

void MemoryCeiling::overCeiling(std::uint64_t resident, std::chrono::steady_clock::time_point now) {
  const std::string used = "the extension host used " + megabytes(resident) +
                           " MB, over its ceiling of " + megabytes(options_.ceiling) + " MB";
  std::vector<std::shared_ptr<ExtensionRuntime>> live = liveRuntimes();
  if (!overSince_) {
    overSince_ = now;
    const auto largest =
        std::max_element(live.begin(), live.end(), [](const auto& left, const auto& right) {
          return left->heapReading() < right->heapReading();
        });
    logger->error("Memory ceiling passed: " + used, std::nullopt, labelled("overCeiling(_:_:)"));
    if (largest != live.end()) {
      (*largest)->stopJavaScript(JSStopReason::memoryCeiling, "stopped: " + used);
    }
    return;
  }
  // With the default grace, a crossing at 0 ms returns here at 1950 ms and goes on to exit from
  // 2000 ms.
  if (now - *overSince_ < options_.grace) return;
  logger->error("Exiting: " + used, std::nullopt, labelled("overCeiling(_:_:)"));
  for (const auto& runtime : live) runtime->tellHostFailure(used + ": it exits");
  live.clear();
  options_.exitProcess();
  // Reached when `exitProcess` returns; a further reading over the ceiling then counts as a new
  // crossing.
  overSince_.reset();
}

}  // namespace nimbrel
