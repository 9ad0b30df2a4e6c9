/*
 * Joins two Connection objects in one process and checks what each end sees: replies, message
 * order, error codes and the order of teardown. Handlers turn what happens into short texts in
 * events_, so a test can compare a whole history, such as "client error 4" and then "client
 * invalidated". Callbacks run on the connections' queues while the test body runs on its own
 * thread, so shared results are written through waiter_ and read under its lock or after a wait.
 * The usual course is to resume, send through proxy(), wait for an event or flag, and only then
 * check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Link/Connection.h"
#include "Link/LinkError.h"
#include "LinkTestSupport/LinkTestObjects.h"
#include "LinkTestSupport/LinkTestSupport.h"

namespace nimbrel {
namespace {

using testing::ConnectionPair;
using testing::DiagnosticsRecorder;
using testing::TestObject;
using testing::Waiter;

// Gives -1 for an error of another type, so a wrong kind of error shows up as a failed comparison
// and not as a null dereference.
std::int64_t linkCode(const Error& error) {
  const auto* link = error.as<LinkError>();
  return link != nullptr ? link->code() : -1;
}

// Both ends export a TestObject; events of the test are collected under the
// waiter's lock.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = testing::makeConnectionPair();
    for (auto* side : {&clientObject_, &serverObject_}) {
      *side = std::make_shared<TestObject>(waiter_);
    }
    // Each object gets its own connection's queue before it is exported, so that it is complete by
    // the time a message can reach it.
    clientObject_->queue = pair_.client->queue();
    serverObject_->queue = pair_.server->queue();
    pair_.client->setExportedObject(clientObject_);
    pair_.server->setExportedObject(serverObject_);
    for (auto* connection : {&pair_.client, &pair_.server}) {
      // The label is copied into both handlers because they run long after this loop variable is
      // gone. Capturing the shared pointer instead would make the connection own itself through
      // its handler.
      const std::string side = (*connection)->label();
      (*connection)->setInvalidationHandler([this, side] { event(side + " invalidated"); });
      (*connection)->setInterruptionHandler([this, side] { event(side + " interrupted"); });
    }
  }

  // The handlers refer to this fixture: wait until both have run (after
  // which the connections call nothing of it) before it goes away.
  void TearDown() override {
    for (auto* connection : {&pair_.client, &pair_.server}) {
      // One test resets pair_.client, hence the null check. Tests that have already invalidated a
      // side invalidate it a second time here.
      if (*connection) (*connection)->invalidate();
    }
    EXPECT_TRUE(waitForEvent("client invalidated"));
    EXPECT_TRUE(waitForEvent("server invalidated"));
  }

  // Not part of SetUp, because some tests need to send, or to change the exported object, while
  // the connections are still at rest.
  void resumeBoth() {
    pair_.client->resume();
    pair_.server->resume();
  }

  // The text is appended inside notify, so a thread in waitFor sees it under the same lock.
  void event(const std::string& text) {
    waiter_.notify([&] { events_.push_back(text); });
  }
  // Text and error are stored in one step: a test that has seen "client error 11" in events_ can
  // rely on the matching entry being in errors_ too.
  RemoteObjectProxy proxy(const std::shared_ptr<Connection>& connection) {
    const std::string side = connection->label();
    return connection->remoteObjectProxy([this, side](const Error& error) {
      waiter_.notify([&] {
        events_.push_back(side + " error " + std::to_string(linkCode(error)));
        errors_.push_back(error);
      });
    });
  }
  // Searches the whole history, so an event that came before the call counts at once. It cannot
  // wait for a second occurrence of the same text; a test that needs one waits for the number of
  // events instead.
  bool waitForEvent(const std::string& text) {
    return waiter_.waitFor(
        [&] { return std::find(events_.begin(), events_.end(), text) != events_.end(); });
  }
  // Returns a copy, so that callers can search and compare without the lock. It takes the lock
  // itself, so call it before locking the mutex in a test.
  std::vector<std::string> events() {
    std::lock_guard lock(waiter_.mutex());
    return events_;
  }
  // The events of one side, in order (the two sides run concurrently).
  std::vector<std::string> eventsOf(const std::string& side) {
    std::vector<std::string> result;
    for (auto& e : events()) {
      if (e.starts_with(side + " ")) result.push_back(e);
    }
    return result;
  }

  // Declared first and so destroyed last: the connections and exported objects below still refer
  // to it while they are torn down.
  Waiter waiter_;
  ConnectionPair pair_;
  std::shared_ptr<TestObject> clientObject_;
  std::shared_ptr<TestObject> serverObject_;
  std::vector<std::string> events_;
  std::vector<Error> errors_;
};

TEST_F(ConnectionTest, RequestsRunOnTheReceiverQueueAndRepliesOnTheSenderQueue) {
  resumeBoth();
  // Runs the same exchange in both directions, so that each side is the sender once and the
  // receiver once.
  for (auto [from, to] : {std::pair{pair_.client, pair_.server}, {pair_.server, pair_.client}}) {
    SCOPED_TRACE(from->label());
    std::optional<Value::Array> answer;
    bool replyOnSenderQueue = false;
    proxy(from).send("echo", {1, "two", Dictionary{{"b", 1}, {"a", Date{2.5}}}},
                     testing::acceptReply([&, queue = from->queue()](Value::Array arguments) {
                       // Asked in the reply handler itself, since the answer depends on the thread
                       // that asks.
                       const bool onQueue = queue.isCurrent();
                       // Both results are set in one step. Once answer has a value,
                       // replyOnSenderQueue is final too and the checks below can read it without
                       // the lock.
                       waiter_.notify([&] {
                         replyOnSenderQueue = onQueue;
                         answer = std::move(arguments);
                       });
                     }));
    ASSERT_TRUE(waiter_.waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, (Value::Array{1, "two", Dictionary{{"b", 1}, {"a", Date{2.5}}}}));
    EXPECT_TRUE(replyOnSenderQueue);
  }
  std::lock_guard lock(waiter_.mutex());
  EXPECT_TRUE(clientObject_->allOnQueue);
  EXPECT_TRUE(serverObject_->allOnQueue);
}

TEST_F(ConnectionTest, MessagesFromSeveralThreadsArriveWholeAndInOrderPerThread) {
  resumeBoth();
  // Note i carries i * 50 bytes, up to 14950 for i = 299. That makes 2242500 bytes for each
  // thread, about 4.5 MB for both.
  constexpr int kPerThread = 300;
  auto sendNotes = [&](int thread) {
    auto sender = proxy(pair_.client);
    for (int i = 0; i < kPerThread; ++i) {
      // Large enough that some writes only partly fit the socket buffer.
      sender.send("note", {Value::Array{thread, i, Data(i * 50, 0x5a)}});
    }
  };
  std::thread a(sendNotes, 0);
  std::thread b(sendNotes, 1);
  a.join();
  b.join();
  ASSERT_TRUE(waiter_.waitFor([&] { return serverObject_->notes.size() == 2 * kPerThread; }));
  std::lock_guard lock(waiter_.mutex());
  // Holds the index expected next from each thread. The two threads may interleave freely: the
  // notes (0,0), (1,0), (0,1) pass and leave {2, 1}. A note that is lost, repeated or out of turn
  // within its thread breaks the count.
  int next[2] = {0, 0};
  for (const Value& note : serverObject_->notes) {
    const auto& fields = *note.arrayValue();
    const auto thread = static_cast<int>(*fields[0].integerValue());
    EXPECT_EQ(*fields[1].integerValue(), next[thread]++);
    // The size follows from the index, for example 150 bytes for i = 3, so a message mixed up with
    // another one would show here.
    EXPECT_EQ(fields[2].dataValue()->size(),
              static_cast<std::size_t>(*fields[1].integerValue()) * 50);
  }
}

TEST_F(ConnectionTest, MessagesSentBeforeResumeAreDeliveredAfterIt) {
  // The server sends without ever being resumed in this test: sending does not depend on resume,
  // only the client's delivery does.
  proxy(pair_.server).send("note", {"hello"});
  pair_.client->resume();
  ASSERT_TRUE(waiter_.waitFor([&] { return clientObject_->notes.size() == 1; }));
  std::lock_guard lock(waiter_.mutex());
  EXPECT_EQ(clientObject_->notes[0], Value("hello"));
}

TEST_F(ConnectionTest, InvalidateEndsBothSidesWithoutInterruption) {
  resumeBoth();
  bool replied = false;
  proxy(pair_.client).send("hold", {}, testing::acceptReply([&](Value::Array) {
                             waiter_.notify([&] { replied = true; });
                           }));
  // Waits until the server holds the reply, so that the request is certainly unanswered and in
  // progress when the client invalidates.
  ASSERT_TRUE(waiter_.waitFor([&] { return static_cast<bool>(serverObject_->heldReply); }));

  pair_.client->invalidate();
  ASSERT_TRUE(waitForEvent("client invalidated"));
  ASSERT_TRUE(waitForEvent("server invalidated"));
  // Handlers run once each, after the waiting request's error.
  EXPECT_EQ(eventsOf("client"), (std::vector<std::string>{"client error 4", "client invalidated"}));
  // The server did not end the link itself, yet it reports no error, as it had no request waiting,
  // and no interruption.
  EXPECT_EQ(eventsOf("server"), (std::vector<std::string>{"server invalidated"}));
  EXPECT_FALSE(pair_.client->isValid());

  // A late reply and later sends go nowhere; the sender hears of its own.
  LinkReply late;
  {
    // The reply is copied out under the lock but called after it is released, so that the call
    // runs without the test's lock held.
    std::lock_guard lock(waiter_.mutex());
    late = serverObject_->heldReply;
  }
  late({"too late"});
  proxy(pair_.client).send("note", {"after"});
  // Three events are already there: the client's error and the two invalidations. The failed send
  // adds the fourth. Waiting for "client error 4" by name would succeed at once on the old entry.
  ASSERT_TRUE(waiter_.waitFor([&] { return events_.size() == 4; }));
  EXPECT_EQ(eventsOf("client").back(), "client error 4");
  std::lock_guard lock(waiter_.mutex());
  EXPECT_FALSE(replied);
}

TEST_F(ConnectionTest, PeerLossInterruptsTheClientAndDropsWaitingReplies) {
  DiagnosticsRecorder recorder;  // the held reply is never sent
  resumeBoth();
  bool replied = false;
  proxy(pair_.client).send("hold", {}, testing::acceptReply([&](Value::Array) {
                             waiter_.notify([&] { replied = true; });
                           }));
  ASSERT_TRUE(waiter_.waitFor([&] { return static_cast<bool>(serverObject_->heldReply); }));
  // Here the other side ends the link, so the waiting request fails with code 5 instead of the 4
  // of a local invalidate, and the client's interruption handler runs before its invalidation
  // handler.
  pair_.server->invalidate();  // the service goes away before it answers
  ASSERT_TRUE(waitForEvent("client invalidated"));
  EXPECT_EQ(eventsOf("client"), (std::vector<std::string>{"client error 5", "client interrupted",
                                                          "client invalidated"}));
  std::lock_guard lock(waiter_.mutex());
  EXPECT_FALSE(replied);
}

TEST_F(ConnectionTest, TheExportedObjectIsReleasedOnItsQueueAfterTheInvalidationHandler) {
  bool releasedOnQueue = false;
  // The queue is copied into the hook, so it does not depend on pair_ when the object goes away.
  // The locals are held by reference, which is why the test must wait for the release event before
  // it returns.
  serverObject_->onDestroy = [&, queue = pair_.server->queue()] {
    const bool onQueue = queue.isCurrent();
    waiter_.notify([&] {
      releasedOnQueue = onQueue;
      events_.push_back("server object released");
    });
  };
  // Leaves the connection holding the object. If the fixture kept its reference, the object would
  // outlive the connection's end and the event awaited below would not come.
  serverObject_.reset();
  resumeBoth();
  pair_.client->invalidate();
  ASSERT_TRUE(waitForEvent("server object released"));
  const auto all = events();
  const auto invalidated = std::find(all.begin(), all.end(), "server invalidated");
  const auto released = std::find(all.begin(), all.end(), "server object released");
  // If "server invalidated" were missing, find would give end(), which is not less than released,
  // so this check covers its absence as well.
  EXPECT_LT(invalidated, released);
  std::lock_guard lock(waiter_.mutex());
  EXPECT_TRUE(releasedOnQueue);
}

TEST_F(ConnectionTest, OneReplyRule) {
  DiagnosticsRecorder recorder;
  resumeBoth();
  std::vector<Value::Array> replies;
  auto client = proxy(pair_.client);
  client.send("replyTwice", {}, testing::acceptReply([&](Value::Array a) {
                waiter_.notify([&] { replies.push_back(a); });
              }));
  client.send("noReply", {}, testing::acceptReply([&](Value::Array a) {
                waiter_.notify([&] { replies.push_back(a); });
              }));
  // Error 11 belongs to noReply, the second request. The test counts on answers arriving in
  // request order, so the replies to replyTwice have been dealt with by now.
  ASSERT_TRUE(waitForEvent("client error 11"));
  EXPECT_TRUE(recorder.waitForRecord("Reply sent twice", "server"));
  EXPECT_TRUE(recorder.waitForRecord("Reply never sent", "server"));
  {
    std::lock_guard lock(waiter_.mutex());
    // Only the first reply reaches the caller; the second one shows up in the server's diagnostics
    // alone.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], Value::Array{"first"});
    EXPECT_EQ(errors_.back().localizedDescription(), "Reply never sent for noReply");
  }
  // The connection carries on.
  bool pong = false;
  client.send("ping", {},
              testing::acceptReply([&](Value::Array) { waiter_.notify([&] { pong = true; }); }));
  EXPECT_TRUE(waiter_.waitFor([&] { return pong; }));
}

TEST_F(ConnectionTest, AReplyOfTheWrongShapeEndsTheConnection) {
  DiagnosticsRecorder recorder;
  resumeBoth();
  // The peer's answer is well formed. It is this handler's error result that refuses it, which
  // fails the request with code 9 and then ends the connection.
  proxy(pair_.client).send("echo", {1}, [](Value::Array) -> Result<void> {
    return LinkError(LinkError::badArguments, "expected a string");
  });
  ASSERT_TRUE(waitForEvent("client invalidated"));
  EXPECT_EQ(eventsOf("client"), (std::vector<std::string>{"client error 9", "client invalidated"}));
  EXPECT_TRUE(recorder.waitForRecord("Reply refused", "client"));
}

TEST_F(ConnectionTest, AValueWithoutMessagePackFormFailsOnlyThatSend) {
  resumeBoth();
  auto client = proxy(pair_.client);
  bool replied = false;
  // NaN cannot be encoded, so the request fails on the sending side and the connection stays
  // usable.
  client.send("echo", {Date{std::nan("")}},
              testing::acceptReply([&](Value::Array) { replied = true; }));
  ASSERT_TRUE(waitForEvent("client error 3"));
  bool pong = false;
  client.send("ping", {},
              testing::acceptReply([&](Value::Array) { waiter_.notify([&] { pong = true; }); }));
  EXPECT_TRUE(waiter_.waitFor([&] { return pong; }));
  EXPECT_FALSE(replied);
}

TEST_F(ConnectionTest, AnswersOverTheSizeLimitFailAtOnceToTheirCaller) {
  resumeBoth();
  auto client = proxy(pair_.client);
  // The limit applies to the whole encoded message. A string of exactly 16777216 bytes therefore
  // fails: with its envelope it comes to 16777230, which is 14 too many.
  const auto limit = static_cast<std::int64_t>(MessageDecoder::kDefaultMaximumMessageSize);
  struct Case {
    const char* method;
    Value::Array params;
    LinkError::Code code;
    std::string text;
  };
  const Case cases[] = {
      // The request itself cannot go out.
      {"echo",
       {std::string(static_cast<std::size_t>(limit), 'x')},
       LinkError::messageTooLarge,
       "Message of 16777230 bytes is over the link's limit of 16777216 bytes"},
      // The peer cannot send its answer and says so.
      {"fill",
       {limit},
       LinkError::remoteError,
       "Reply not sent: Message of 16777226 bytes is over the link's limit of 16777216 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    bool replied = false;
    std::optional<Error> failure;
    // This send passes an error handler of its own, which is called in place of the proxy's. The
    // empty event list at the end of the test checks that.
    client.send(c.method, c.params, testing::acceptReply([&](Value::Array) { replied = true; }),
                [&](const Error& error) { waiter_.notify([&] { failure = error; }); });
    ASSERT_TRUE(waiter_.waitFor([&] { return failure.has_value(); }));
    EXPECT_EQ(linkCode(*failure), c.code);
    EXPECT_EQ(failure->localizedDescription(), c.text);
    EXPECT_FALSE(replied);
  }
  // The connection carries on, and the proxy's own handler heard nothing.
  bool pong = false;
  client.send("ping", {},
              testing::acceptReply([&](Value::Array) { waiter_.notify([&] { pong = true; }); }));
  EXPECT_TRUE(waiter_.waitFor([&] { return pong; }));
  EXPECT_EQ(eventsOf("client"), std::vector<std::string>{});
}

TEST_F(ConnectionTest, AProxyOfAConnectionThatIsGoneFails) {
  auto client = proxy(pair_.client);
  pair_.client->invalidate();
  ASSERT_TRUE(waitForEvent("client invalidated"));
  // Only the proxy is left to the test. TearDown skips the null pointer and finds "client
  // invalidated" already recorded.
  pair_.client.reset();
  client.send("note", {});
  EXPECT_TRUE(waitForEvent("client error 4"));
}

}  // namespace
}  // namespace nimbrel
