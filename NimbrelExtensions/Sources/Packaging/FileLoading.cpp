/*
 * Reads files into memory, singly on the calling thread or as a batch gathered into one table. In
 * a batch each read runs on a global queue and then hops to the main queue to store its bytes; the
 * group's notification hands the table on.
 */
#include "Packaging/FileLoading.h"

#include <memory>
#include <optional>
#include <utility>

#include "Dispatch/DispatchGroup.h"
#include "Dispatch/DispatchQueue.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "FileSystem/Files.h"
#include "Packaging/FileContents.h"
#include "URL/URL.h"

namespace nimbrel {
namespace {

constinit ExtensionsFileLogger logger;

}  // namespace

std::optional<Data> loadFile(const std::filesystem::path& file) {
  auto read = readFileData(file);
  if (read) return std::move(read).value();
  logger->error("Could not load data for URL: " + URL::fileURL(file.string()).absoluteString());
  return std::nullopt;
}

void loadFiles(const std::vector<std::filesystem::path>& files,
               std::function<void(FileTable)> completion) {
  // Shared by the main-queue blocks below, which run one at a time, so the
  // table needs no lock.
  auto table = std::make_shared<FileTable>();
  const DispatchGroup group;
  for (const auto& file : files) {
    // Entered here and not inside the task, or the group could look finished before a queued read
    // has started.
    group.enter();
    DispatchQueue::global(DispatchQoS::userInteractive).async([file, table, group] {
      std::optional<Data> bytes = loadFile(file);
      DispatchQueue::main().async([file, table, group, bytes = std::move(bytes)]() mutable {
        if (bytes) (*table)[file] = std::move(*bytes);
        // A failed read leaves too, else `completion` would never run.
        group.leave();
      });
    });
  }
  group.notify(DispatchQueue::main(),
               [table, completion = std::move(completion)] { completion(std::move(*table)); });
}

}  // namespace nimbrel
