// A tiny service for the link's tests: started through socket activation by
// a test client, it serves "ping" (-> ["pong"]), "pid" (-> [pid]) and the
// notifications "beginActivity" / "endActivity", and exits when idle
// (NIMBREL_IDLE_EXIT_SECONDS).
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "Dispatch/MainQueue.h"
#include "Link/LinkError.h"
#include "Link/Listener.h"
#include "Link/ProcessActivity.h"

namespace {

using namespace nimbrel;

// Each connection gets its own TestService, but all share the one activity, so access to it is
// locked.
std::mutex activityMutex;
// Holds at most one activity: a single "endActivity" ends it, however many "beginActivity" came
// before.
std::optional<ProcessActivity> activity;

class TestService final : public LinkExportedObject {
 public:
  // An empty reply marks a notification. A known name sent in the wrong form, such as "ping"
  // without a reply, falls through to the unknown method error.
  Result<void> handleLinkMessage(const std::string& method, Value::Array params,
                                 LinkReply reply) override {
    if (!params.empty()) return LinkError(LinkError::badArguments, method + " takes nothing");
    if (method == "ping" && reply) {
      reply({"pong"});
    } else if (method == "pid" && reply) {
      reply({static_cast<std::int64_t>(::getpid())});
    } else if (method == "beginActivity" && !reply) {
      std::lock_guard lock(activityMutex);
      // The new activity begins before the assignment replaces an old one, so a repeated call
      // leaves no gap between them.
      activity = ProcessActivity::begin(ProcessActivity::automaticTerminationDisabled, "test");
    } else if (method == "endActivity" && !reply) {
      std::lock_guard lock(activityMutex);
      activity.reset();
    } else {
      return LinkError(LinkError::unknownMethod, "Unknown method " + method);
    }
    return success();
  }
};

class Delegate final : public ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(Listener&,
                                 const std::shared_ptr<Connection>& connection) override {
    // Exported before resume, so the first message already finds its object.
    connection->setExportedObject(std::make_shared<TestService>());
    connection->resume();
    return true;
  }
};

}  // namespace

// Exits with 2 for wrong usage and 1 if listening fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <service name>\n", argv[0]);
    return 2;
  }
  auto listener = Listener::forService(argv[1], ListenerOptions::fromEnvironment());
  if (!listener) {
    std::fprintf(stderr, "listen: %s\n", listener.error().description().c_str());
    return 1;
  }
  // Static, because the listener is given a plain pointer and uses it while dispatchMain serves
  // the queue.
  static Delegate delegate;
  (*listener)->setDelegate(&delegate);
  (*listener)->resume();
  dispatchMain();
  return 0;
}
