#include <gtest/gtest.h>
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
// has been written so far is exactly what the socket holds. It is never
// resumed: its IO thread, which writes whatever output it finds, would race
// with the batch.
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

  // The names of the messages the socket holds now, without waiting.
  std::vector<std::string> received() {
    std::vector<std::string> names;
    for (;;) {
      std::uint8_t* buffer = decoder_.prepare(64 * 1024);
      const ssize_t n = ::recv(peer_.get(), buffer, 64 * 1024, MSG_DONTWAIT);
      if (n <= 0) {
        EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
      }
      decoder_.commit(static_cast<std::size_t>(n));
    }
    for (;;) {
      auto next = decoder_.next();
      EXPECT_TRUE(next.ok());
      if (!next.ok() || !next->has_value()) break;
      names.push_back(*(*next)->params.at(0).stringValue());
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

}  // namespace
}  // namespace nimbrel
