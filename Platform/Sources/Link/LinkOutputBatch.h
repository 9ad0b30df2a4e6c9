#pragma once

#include <memory>
#include <vector>

namespace nimbrel {

class Connection;

// Gathers what the calling thread sends on any connection while the batch
// lives: each connection's messages leave together when the batch ends (in
// one system call where the socket takes them all), so the peer wakes once
// for all of them instead of once per message. A connection's own order is
// kept, also against sends from other threads; at most 64 KiB gather before
// they are written anyway. The connection's IO thread leaves them to the
// batch: it writes them only when replies of its own queue up behind them,
// and takes over only what the socket did not take when the batch wrote.
//
// On the stack of one thread only. Batches nest: an inner one leaves the
// writing to the outermost. Never wait inside a batch for the answer to a
// request sent in it: the request has not left yet. Ending a batch never
// fails; a write that fails ends its connection on the connection's IO
// thread, as any failed send does.
class LinkOutputBatch {
 public:
  LinkOutputBatch();
  ~LinkOutputBatch();
  LinkOutputBatch(const LinkOutputBatch&) = delete;
  LinkOutputBatch& operator=(const LinkOutputBatch&) = delete;

 private:
  friend class Connection;
  // Whether a batch is open on the calling thread; if so, `connection` is
  // written when it ends. Called by a send, under the connection's write
  // lock.
  static bool adopt(Connection& connection);

  LinkOutputBatch* outer_;
  std::vector<std::shared_ptr<Connection>> connections_;
};

}  // namespace nimbrel
