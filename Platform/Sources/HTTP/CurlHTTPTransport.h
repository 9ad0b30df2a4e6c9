#pragma once

#include <memory>

#include "HTTP/HTTPTransport.h"

namespace nimbrel {

// The transport on libcurl: one thread per transport (started with the first
// transfer) drives every transfer of it through one multi handle, so a slow
// server holds no thread of anybody else's. http and https only; proxies
// from the environment are honoured as libcurl does; compressed bodies are
// decoded. Destroying the transport cancels what is still running (each
// completion runs once, with URLError(cancelled)) and waits for its thread,
// unless the last reference goes on that thread itself.
std::shared_ptr<HTTPTransport> makeCurlHTTPTransport();

}  // namespace nimbrel
