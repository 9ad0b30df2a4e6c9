/*
 * Keeps a per-thread pointer to the outermost batch. Sends enter their connection there through
 * adopt, and the batch's destructor writes each listed connection once.
 */
#include "Link/LinkOutputBatch.h"

#include <algorithm>

#include "Link/Connection.h"

namespace nimbrel {
namespace {
// The outermost batch open on this thread.
thread_local LinkOutputBatch* tBatch = nullptr;
}  // namespace

LinkOutputBatch::LinkOutputBatch() : outer_(tBatch) {
  if (outer_ == nullptr) tBatch = this;
}

LinkOutputBatch::~LinkOutputBatch() {
  if (outer_ != nullptr) return;
  // Cleared before writing, so that nothing is adopted by a batch that is ending.
  tBatch = nullptr;
  for (const auto& connection : connections_) connection->writeGathered();
}

bool LinkOutputBatch::adopt(Connection& connection) {
  LinkOutputBatch* batch = tBatch;
  if (batch == nullptr) return false;
  auto& connections = batch->connections_;
  const bool known = std::any_of(connections.begin(), connections.end(),
                                 [&](const auto& held) { return held.get() == &connection; });
  // Shared ownership keeps the connection alive until the batch writes it.
  if (!known) connections.push_back(connection.shared_from_this());
  return true;
}

}  // namespace nimbrel
