#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Link/Connection.h"
#include "Link/LinkOutputBatch.h"
#include "Link/MessageDecoder.h"
#include "LinkTestSupport/LinkTestObjects.h"
#include "LinkTestSupport/LinkTestSupport.h"

namespace nimbrel {
namespace {

using testing::Waiter;

// A connection whose peer is a bare socket the test reads by hand, so what
// has been written so far is exactly what the socket holds. Not resumed:
// only the test's own sends write to the socket.
class OutputBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    peer_ = UniqueFd(fds[0]);
    Connection::Options options;
    options.label = "batched";
    connection_ = Connection::make(UniqueFd(fds[1]), Connection::Role::accepted, options);
    connection_->setInvalidationHandler([this] { waiter_.notify([&] { invalidated_ = true; }); });
  }
  void TearDown() override {
    connection_->invalidate();
    peer_.reset();
    EXPECT_TRUE(waiter_.waitFor([&] { return invalidated_; }));
  }

  void send(const std::string& name, std::size_t padding = 0) {
    auto proxy = connection_->remoteObjectProxy([](const Error&) {});
    proxy.send("note", {Value(name), Value(Data(padding, 0x61))});
  }

  // What the peer receives: a note's name, "reply <first result>" for a
  // response. Waits for `count` messages (up to the event time-out);
  // without one, takes only what the socket holds now.
  std::vector<std::string> received(std::size_t count = 0) {
    std::vector<std::string> names;
    const auto deadline = std::chrono::steady_clock::now() + testing::kEventTimeout;
    for (;;) {
      for (;;) {
        auto next = decoder_.next();
        EXPECT_TRUE(next.ok());
        if (!next.ok() || !next->has_value()) break;
        const LinkMessage& message = **next;
        if (message.type == LinkMessage::Type::response) {
          names.push_back("reply " + message.result.arrayValue()->at(0).description());
        } else {
          names.push_back(*message.params.at(0).stringValue());
        }
      }
      if (count != 0 && names.size() >= count) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{peer_.get(), POLLIN, 0};
      if (::poll(&fd, 1, count == 0 ? 0 : static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
        break;
      }
      std::uint8_t* buffer = decoder_.prepare(64 * 1024);
      const ssize_t n = ::recv(peer_.get(), buffer, 64 * 1024, MSG_DONTWAIT);
      if (n <= 0) break;
      decoder_.commit(static_cast<std::size_t>(n));
    }
    return names;
  }

  Waiter waiter_;
  UniqueFd peer_;
  std::shared_ptr<Connection> connection_;
  MessageDecoder decoder_;
  bool invalidated_ = false;
};

TEST_F(OutputBatchTest, MessagesLeaveTogetherWhenTheOutermostBatchEnds) {
  {
    LinkOutputBatch batch;
    send("a");
    {
      LinkOutputBatch inner;
      send("b");
    }
    EXPECT_TRUE(received().empty());
    send("c");
    EXPECT_TRUE(received().empty());
  }
  EXPECT_EQ(received(), (std::vector<std::string>{"a", "b", "c"}));
  // Without a batch a send goes out at once.
  send("d");
  EXPECT_EQ(received(), std::vector<std::string>{"d"});
}

TEST_F(OutputBatchTest, AnotherThreadsSendWaitsBehindTheGatheredMessages) {
  {
    LinkOutputBatch batch;
    send("gathered");
    std::thread([this] { send("other thread"); }).join();
    EXPECT_TRUE(received().empty());
  }
  EXPECT_EQ(received(), (std::vector<std::string>{"gathered", "other thread"}));
}

TEST_F(OutputBatchTest, ALargeBatchIsWrittenAsItGrows) {
  {
    LinkOutputBatch batch;
    for (int i = 0; i < 3; ++i) send(std::to_string(i), 16 * 1024);
    EXPECT_TRUE(received().empty());
    // Past 64 KiB gathered, the lot goes out before the batch ends.
    send("3", 16 * 1024);
    EXPECT_EQ(received(), (std::vector<std::string>{"0", "1", "2", "3"}));
    send("4");
    EXPECT_TRUE(received().empty());
  }
  EXPECT_EQ(received(), std::vector<std::string>{"4"});
}

TEST_F(OutputBatchTest, ABatchOutlivingItsConnectionsEndIsHarmless) {
  LinkOutputBatch batch;
  send("never");
  connection_->invalidate();
  EXPECT_TRUE(waiter_.waitFor([&] { return invalidated_; }));
}

// The same with the connection resumed: its IO thread reads and answers the
// peer while another thread's batch gathers, as the service's connection
// does while an extension's JavaScript sends.
class ResumedOutputBatchTest : public OutputBatchTest {
 protected:
  void SetUp() override {
    OutputBatchTest::SetUp();
    object_ = std::make_shared<testing::TestObject>(waiter_);
    connection_->setExportedObject(object_);
    connection_->resume();
  }

  void peerSends(const LinkMessage& message) {
    Data bytes;
    ASSERT_TRUE(appendLinkMessage(bytes, message).ok());
    ASSERT_EQ(::send(peer_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Sends the peer's note `number` and waits until the connection has
  // delivered it, and so has finished with what it read before.
  void peerNotes(int number) {
    peerSends(LinkMessage::notification("note", {Value(std::int64_t{number})}));
    EXPECT_TRUE(waiter_.waitFor([&] { return object_->notes.size() >= std::size_t(number); }));
  }

  std::shared_ptr<testing::TestObject> object_;
};

TEST_F(ResumedOutputBatchTest, TheIoThreadLeavesABatchsMessagesToIt) {
  {
    LinkOutputBatch batch;
    send("gathered");
    // Two reads delivered: the IO thread has been back at its socket since
    // the first, with the batch's message waiting.
    peerNotes(1);
    peerNotes(2);
    EXPECT_TRUE(received().empty());
  }
  EXPECT_EQ(received(1), std::vector<std::string>{"gathered"});
}

TEST_F(ResumedOutputBatchTest, RepliesOfTheIoThreadKeepTheirPlaceBehindABatch) {
  {
    LinkOutputBatch batch;
    send("a");
    // The answer is queued behind "a" and takes it along.
    peerSends(LinkMessage::request(7, "echo", {"x"}));
    EXPECT_EQ(received(2), (std::vector<std::string>{"a", "reply x"}));
    send("b");
    peerNotes(1);
    EXPECT_TRUE(received().empty());
  }
  EXPECT_EQ(received(1), std::vector<std::string>{"b"});
}

TEST_F(ResumedOutputBatchTest, WhatTheSocketDidNotTakeIsWrittenOnAsThePeerReads) {
  // Far more than the socket holds: the batch's writes stop part way, and
  // the IO thread writes the rest as the peer makes room.
  constexpr int kMessages = 64;
  {
    LinkOutputBatch batch;
    for (int i = 0; i < kMessages; ++i) send(std::to_string(i), 16 * 1024);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < kMessages; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(received(kMessages), expected);
}

TEST_F(ResumedOutputBatchTest, InvalidatingWritesWhatABatchGathered) {
  LinkOutputBatch batch;
  send("last");
  connection_->invalidate();
  EXPECT_TRUE(waiter_.waitFor([&] { return invalidated_; }));
  EXPECT_EQ(received(1), std::vector<std::string>{"last"});
}

}  // namespace
}  // namespace nimbrel
