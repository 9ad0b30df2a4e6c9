#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Link/Connection.h"
#include "Link/LinkError.h"
#include "Link/MessageDecoder.h"
#include "LinkTestSupport/LinkTestObjects.h"
#include "LinkTestSupport/LinkTestSupport.h"

namespace nimbrel {
namespace {

using testing::DiagnosticsRecorder;
using testing::TestObject;
using testing::Waiter;

constexpr std::size_t kBound = 64 * 1024;
constexpr std::size_t kPayload = 16 * 1024;

// A connection whose peer is a bare socket that the test reads (or does
// not) by hand.
class BackpressureTest : public ::testing::Test {
 protected:
  // Made suspended; `resume()` starts it.
  void make(std::chrono::milliseconds stuckPeerTimeout) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    peer_ = UniqueFd(fds[0]);
    Connection::Options options;
    options.label = "server";
    options.maximumUnsentOutput = kBound;
    options.stuckPeerTimeout = stuckPeerTimeout;
    connection_ = Connection::make(UniqueFd(fds[1]), Connection::Role::accepted, options);
    object_ = std::make_shared<TestObject>(waiter_);
    connection_->setExportedObject(object_);
    connection_->setInvalidationHandler([this] { waiter_.notify([&] { invalidated_ = true; }); });
  }
  void TearDown() override {
    if (!connection_) return;
    connection_->invalidate();
    peer_.reset();  // lets a final flush of the ending connection fail at once
    EXPECT_TRUE(waiter_.waitFor([&] { return invalidated_; }));
  }

  Waiter waiter_;
  UniqueFd peer_;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<TestObject> object_;
  bool invalidated_ = false;
};

TEST_F(BackpressureTest, APeerThatDoesNotReadStopsTheReadingUntilItReadsAgain) {
  DiagnosticsRecorder recorder;
  make(std::chrono::minutes(10));
  connection_->resume();
  // 1000 small requests asking for 16 KB answers each: 16 MB of output
  // unless the connection stops taking requests while its answers pile up.
  constexpr std::uint32_t kRequests = 1000;
  Data requests;  // one write: each write takes far more kernel room than its bytes
  for (std::uint32_t id = 1; id <= kRequests; ++id) {
    ASSERT_TRUE(appendLinkMessage(requests, LinkMessage::request(
                                                id, "fill", {static_cast<std::int64_t>(kPayload)}))
                    .ok());
  }
  ASSERT_EQ(::write(peer_.get(), requests.data(), requests.size()),
            static_cast<ssize_t>(requests.size()));
  ASSERT_TRUE(recorder.waitForRecord("Reading stopped", "server"));
  const std::size_t unsent = std::stoul(recorder.metadata("Reading stopped", "unsent"));
  EXPECT_GT(unsent, kBound);
  EXPECT_LE(unsent, kBound + kPayload + 64);

  // Reading every answer resumes it: all arrive, once each, in order.
  MessageDecoder decoder;
  std::uint32_t expected = 1;
  while (expected <= kRequests) {
    std::uint8_t* buffer = decoder.prepare(64 * 1024);
    const ssize_t n = ::read(peer_.get(), buffer, 64 * 1024);
    ASSERT_GT(n, 0);
    decoder.commit(static_cast<std::size_t>(n));
    for (;;) {
      auto next = decoder.next();
      ASSERT_TRUE(next.ok()) << next.error().description();
      if (!next->has_value()) break;
      ASSERT_EQ((*next)->type, LinkMessage::Type::response);
      ASSERT_EQ((*next)->msgid, expected);
      ++expected;
    }
  }
  EXPECT_TRUE(recorder.waitForRecord("Reading resumed", "server"));
}

TEST_F(BackpressureTest, APeerStuckPastTheLimitIsEndedAndItsDroppedRequestsMakeOneRecord) {
  DiagnosticsRecorder recorder;
  make(std::chrono::milliseconds(50));
  std::vector<Error> errors;
  auto proxy = connection_->remoteObjectProxy(
      [&](const Error& error) { waiter_.notify([&] { errors.push_back(error); }); });
  constexpr int kRequests = 200;
  const std::string payload(kPayload, 'x');
  for (int i = 0; i < kRequests; ++i) {
    proxy.send("echo", {payload}, testing::acceptReply([](Value::Array) {}));
  }
  connection_->resume();
  // The peer never reads: the connection ends by itself.
  ASSERT_TRUE(waiter_.waitFor([&] { return invalidated_; }));
  EXPECT_TRUE(recorder.waitForRecord("Peer not reading", "server"));
  EXPECT_EQ(recorder.metadata("Requests dropped", "count"), std::to_string(kRequests));
  std::size_t droppedRecords = 0;
  for (const auto& record : recorder.records())
    droppedRecords += record.message == "Requests dropped";
  EXPECT_EQ(droppedRecords, 1u);

  std::lock_guard lock(waiter_.mutex());
  ASSERT_EQ(errors.size(), 1u);
  const auto* link = errors[0].as<LinkError>();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->linkCode(), LinkError::peerNotReading);
  EXPECT_EQ(link->message(), "The peer stopped reading (200 requests dropped)");
}

}  // namespace
}  // namespace nimbrel
