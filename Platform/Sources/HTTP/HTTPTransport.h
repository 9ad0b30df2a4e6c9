#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "URL/URLRequest.h"
#include "URL/URLSessionTask.h"

namespace nimbrel {

// What one transfer may take.
struct HTTPTransferLimits {
  // The most body bytes taken (after content decoding); a larger body fails
  // with URLError(dataLengthExceedsMaximum) as soon as it is seen.
  std::size_t maximumBodyBytes = std::size_t{8} << 20;
  // The whole transfer, from connecting to the last byte; past it the
  // transfer fails with URLError(timedOut).
  std::chrono::milliseconds timeout{30'000};
};

// One server's answer. Redirects are never followed by a transport: a 3xx
// answer comes back as it is, with the Location resolved against the URL
// asked for, so the caller decides whether to go on.
struct HTTPTransferResponse {
  HTTPURLResponse response;  // the URL asked for, the status, the header fields in order
  // The reason phrase of the status line ("Not Found"); empty when the
  // server sent none (HTTP/2 has none).
  std::string statusText;
  // The body's bytes as they came (in a string: most bodies are text, and
  // the caller can keep it without a copy).
  std::string body;
  // The absolute URL of a redirect's Location; absent when there is none.
  std::optional<std::string> redirectLocation;
};

using HTTPTransferCompletion = std::function<void(Result<HTTPTransferResponse>)>;

// The seam between the host's network calls and the network: performs one
// HTTP or HTTPS request at a time per call, asynchronously.
class HTTPTransport {
 public:
  virtual ~HTTPTransport() = default;

  // Starts `request` (its URL must be set) and returns at once. The
  // completion runs exactly once, on a thread of the transport, with the
  // answer or the failure: a `URLError` (timedOut, dataLengthExceedsMaximum,
  // cancelled, cannotConnectToHost, cannotFindHost, ...) carrying the
  // transport's own reason. Cancelling the returned task ends the transfer
  // (its socket closed) and completes it with URLError(cancelled). Safe from
  // any thread, the completion included.
  virtual std::shared_ptr<URLSessionTask> start(URLRequest request, HTTPTransferLimits limits,
                                                HTTPTransferCompletion completion) = 0;
};

}  // namespace nimbrel
