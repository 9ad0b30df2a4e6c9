#pragma once

#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.h"
#include "Link/Connection.h"
#include "Link/LinkError.h"
#include "LinkTestSupport/LinkTestSupport.h"

namespace nimbrel::testing {

// An exported object for the link's tests:
//   request "ping"       -> ["pong"]     (takes no parameters)
//   request "echo"       -> its parameters
//   request "fill"       -> [a string of params[0] bytes]
//   request "replyTwice" -> ["first"], then ["second"]
//   request "noReply"    -> drops the reply without calling it
//   request "hold"       -> keeps the reply in `heldReply`
//   notification "note"  -> appends params[0] to `notes`
// anything else is refused (LinkError::unknownMethod / badArguments).
class TestObject final : public LinkExportedObject {
 public:
  explicit TestObject(Waiter& waiter) : waiter_(waiter) {}
  ~TestObject() override {
    if (onDestroy) onDestroy();
  }

  Result<void> handleLinkMessage(const std::string& method, Value::Array params,
                                 LinkReply reply) override {
    const bool onQueue = queue.has_value() && queue->isCurrent();
    waiter_.notify([&] { allOnQueue = allOnQueue && onQueue; });
    if (method == "note" && !reply) {
      waiter_.notify([&] { notes.push_back(params.empty() ? Value() : params[0]); });
      return success();
    }
    if (!reply) return LinkError(LinkError::unknownMethod, "Unknown notification " + method);
    if (method == "ping") {
      if (!params.empty()) return LinkError(LinkError::badArguments, "ping takes nothing");
      reply({"pong"});
    } else if (method == "echo") {
      reply(std::move(params));
    } else if (method == "fill") {
      const std::optional<std::int64_t> size =
          params.size() == 1 ? params[0].integerValue() : std::nullopt;
      if (!size || *size < 0) return LinkError(LinkError::badArguments, "fill takes a size");
      reply({std::string(static_cast<std::size_t>(*size), 'x')});
    } else if (method == "replyTwice") {
      reply({"first"});
      reply({"second"});
    } else if (method == "noReply") {
    } else if (method == "hold") {
      waiter_.notify([&] { heldReply = reply; });
    } else {
      return LinkError(LinkError::unknownMethod, "Unknown request " + method);
    }
    return success();
  }

  // Set by the test; read under the waiter's lock.
  std::optional<DispatchQueue> queue;
  std::function<void()> onDestroy;
  bool allOnQueue = true;
  std::vector<Value> notes;
  LinkReply heldReply;

 private:
  Waiter& waiter_;
};

struct ConnectionPair {
  std::shared_ptr<Connection> client;
  std::shared_ptr<Connection> server;
};

// Two connected ends over a socketpair, suspended.
inline ConnectionPair makeConnectionPair(
    std::size_t maximumMessageSize = MessageDecoder::kDefaultMaximumMessageSize) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {
      Connection::make(UniqueFd(fds[0]), Connection::Role::client, {maximumMessageSize, "client"}),
      Connection::make(UniqueFd(fds[1]), Connection::Role::accepted,
                       {maximumMessageSize, "server"})};
}

}  // namespace nimbrel::testing
