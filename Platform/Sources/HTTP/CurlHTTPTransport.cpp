#include "HTTP/CurlHTTPTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Foundation/SystemError.h"

namespace nimbrel {
namespace {

void initializeLibcurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// One request in flight: the easy handle and everything libcurl reads or
// writes while it runs. Touched by the transport's thread only once handed
// to it.
struct Transfer {
  std::uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  URLRequest request;
  HTTPTransferLimits limits;
  HTTPTransferCompletion completion;
  std::string body;
  bool reserved = false;
  bool tooLarge = false;
  std::string statusText;
  std::vector<URLRequest::HeaderField> headers;
  char errorText[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }
};

std::size_t takeBody(char* bytes, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  if (transfer->body.size() + length > transfer->limits.maximumBodyBytes) {
    transfer->tooLarge = true;
    return length == 0 ? 1 : 0;  // anything but `length` ends the transfer
  }
  if (!transfer->reserved) {
    // One allocation for a body of known size (within the limit).
    transfer->reserved = true;
    curl_off_t expected = -1;
    if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) ==
            CURLE_OK &&
        expected > 0 && static_cast<std::uint64_t>(expected) <= transfer->limits.maximumBodyBytes) {
      transfer->body.reserve(static_cast<std::size_t>(expected));
    }
  }
  transfer->body.append(bytes, length);
  return length;
}

std::size_t takeHeader(char* bytes, std::size_t size, std::size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  const std::string_view line = trimmed(std::string_view(bytes, length));
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 100 Continue, say): its own headers follow.
    transfer->headers.clear();
    transfer->statusText.clear();
    const auto code = line.find(' ');
    const auto reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (reason != std::string_view::npos) transfer->statusText = trimmed(line.substr(reason + 1));
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    transfer->headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                   std::string(trimmed(line.substr(colon + 1))));
  }
  return length;
}

URLError::Code errorCode(CURLcode code, bool tooLarge) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return URLError::timedOut;
    case CURLE_FILESIZE_EXCEEDED:
      return URLError::dataLengthExceedsMaximum;
    case CURLE_WRITE_ERROR:
      return tooLarge ? URLError::dataLengthExceedsMaximum : URLError::unknown;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return URLError::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return URLError::cannotConnectToHost;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return URLError::unsupportedURL;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return URLError::secureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return URLError::networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
      return URLError::badServerResponse;
    case CURLE_ABORTED_BY_CALLBACK:
      return URLError::cancelled;
    default:
      return URLError::unknown;
  }
}

Result<HTTPTransferResponse> outcome(Transfer& transfer, CURLcode code) {
  if (code != CURLE_OK) {
    const URLError::Code kind = errorCode(code, transfer.tooLarge);
    std::string reason = transfer.errorText[0] != '\0' ? std::string(transfer.errorText)
                                                       : std::string(curl_easy_strerror(code));
    if (kind == URLError::dataLengthExceedsMaximum) {
      reason = "the response is larger than " + std::to_string(transfer.limits.maximumBodyBytes) +
               " bytes";
    }
    return Error(URLError(kind, std::move(reason)));
  }
  HTTPTransferResponse answer;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  answer.response.url = transfer.request.url;
  answer.response.statusCode = static_cast<int>(status);
  answer.response.headerFields = std::move(transfer.headers);
  answer.statusText = std::move(transfer.statusText);
  answer.body = std::move(transfer.body);
  char* location = nullptr;
  if (curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location != nullptr) {
    answer.redirectLocation = location;
  }
  return answer;
}

Error cancelledError() { return Error(URLError(URLError::cancelled, "cancelled")); }

// Sets up the easy handle of `transfer`; fails for a request libcurl cannot
// take.
Result<void> configure(Transfer& transfer) {
  transfer.easy = curl_easy_init();
  if (transfer.easy == nullptr) return Error(URLError(URLError::unknown, "libcurl has no handle"));
  CURL* easy = transfer.easy;
  const URLRequest& request = transfer.request;
  const long timeout =
      static_cast<long>(std::max<std::int64_t>(1, transfer.limits.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_URL, request.url->absoluteString().c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(transfer.limits.maximumBodyBytes));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, takeBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, takeHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);

  const std::string method = request.httpMethod.value_or("GET");
  if (request.httpBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.httpBody->size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS,
                     reinterpret_cast<const char*>(request.httpBody->data()));
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  bool hasExpect = false;
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    if (equalsIgnoringASCIICase(name, "Expect")) hasExpect = true;
    // "Name;" is libcurl's spelling of a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
  }
  // No "100 Continue" round trip before a body unless asked for.
  if (!hasExpect) transfer.headerList = curl_slist_append(transfer.headerList, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);
  return {};
}

// The transfers of one transport and the thread that drives them.
class CurlEngine final : public std::enable_shared_from_this<CurlEngine> {
 public:
  CurlEngine() : multi_(curl_multi_init()) {}
  ~CurlEngine() { curl_multi_cleanup(multi_); }
  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;

  std::shared_ptr<URLSessionTask> start(URLRequest request, HTTPTransferLimits limits,
                                        HTTPTransferCompletion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->limits = limits;
    transfer->completion = std::move(completion);
    auto noTask = std::make_shared<URLSessionTask>(nullptr);
    if (!transfer->request.url) {
      transfer->completion(Error(URLError(URLError::unsupportedURL, "the request has no URL")));
      return noTask;
    }
    if (auto configured = configure(*transfer); !configured) {
      transfer->completion(configured.error());
      return noTask;
    }
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        auto finish = std::move(transfer->completion);
        transfer.reset();
        finish(cancelledError());
        return noTask;
      }
      id = nextId_++;
      transfer->id = id;
      pending_.push_back(std::move(transfer));
      if (!thread_.joinable()) {
        thread_ = std::thread([self = shared_from_this()] { self->run(); });
      }
    }
    curl_multi_wakeup(multi_);
    return std::make_shared<URLSessionTask>([weak = weak_from_this(), id] {
      if (auto engine = weak.lock()) engine->cancel(id);
    });
  }

  void stop() {
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      thread = std::move(thread_);
    }
    curl_multi_wakeup(multi_);
    if (!thread.joinable()) return;
    // The last reference may go in a completion, on the thread itself.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }

 private:
  using Finished = std::vector<std::pair<std::unique_ptr<Transfer>, Result<HTTPTransferResponse>>>;

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      cancelled_.push_back(id);
    }
    curl_multi_wakeup(multi_);
  }

  static void complete(Finished& finished) {
    for (auto& [transfer, result] : finished) {
      auto completion = std::move(transfer->completion);
      transfer.reset();  // the socket closes before anybody hears of it
      if (completion) completion(std::move(result));
    }
    finished.clear();
  }

  void remove(std::map<std::uint64_t, std::unique_ptr<Transfer>>& active,
              std::map<std::uint64_t, std::unique_ptr<Transfer>>::iterator at,
              Result<HTTPTransferResponse> result, Finished& finished) {
    curl_multi_remove_handle(multi_, at->second->easy);
    finished.emplace_back(std::move(at->second), std::move(result));
    active.erase(at);
  }

  void run() {
    std::map<std::uint64_t, std::unique_ptr<Transfer>> active;
    Finished finished;
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> arrived;
      std::vector<std::uint64_t> cancelled;
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        arrived.swap(pending_);
        cancelled.swap(cancelled_);
        stopping = stopping_;
      }
      for (auto& transfer : arrived) {
        const bool called = stopping || std::find(cancelled.begin(), cancelled.end(),
                                                  transfer->id) != cancelled.end();
        if (called) {
          finished.emplace_back(std::move(transfer), cancelledError());
        } else if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
          finished.emplace_back(std::move(transfer),
                                Error(URLError(URLError::unknown, "libcurl refused the transfer")));
        } else {
          const std::uint64_t id = transfer->id;
          active.emplace(id, std::move(transfer));
        }
      }
      for (const std::uint64_t id : cancelled) {
        if (auto at = active.find(id); at != active.end()) {
          remove(active, at, cancelledError(), finished);
        }
      }
      if (stopping) {
        while (!active.empty()) remove(active, active.begin(), cancelledError(), finished);
        complete(finished);
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return;  // starts after stop complete at once
        continue;
      }

      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode code = message->data.result;
        if (transfer == nullptr) continue;
        auto at = active.find(transfer->id);
        if (at == active.end()) continue;
        remove(active, at, outcome(*transfer, code), finished);
      }
      complete(finished);
      // Woken by a new transfer, a cancel or a stop; libcurl shortens the
      // wait to its own timers.
      curl_multi_poll(multi_, nullptr, 0, active.empty() ? 60'000 : 1'000, nullptr);
    }
  }

  CURLM* const multi_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> pending_;
  std::vector<std::uint64_t> cancelled_;
  bool stopping_ = false;
  std::thread thread_;
  std::uint64_t nextId_ = 1;
};

class CurlHTTPTransport final : public HTTPTransport {
 public:
  CurlHTTPTransport() : engine_(std::make_shared<CurlEngine>()) {}
  ~CurlHTTPTransport() override { engine_->stop(); }
  CurlHTTPTransport(const CurlHTTPTransport&) = delete;
  CurlHTTPTransport& operator=(const CurlHTTPTransport&) = delete;

  std::shared_ptr<URLSessionTask> start(URLRequest request, HTTPTransferLimits limits,
                                        HTTPTransferCompletion completion) override {
    return engine_->start(std::move(request), limits, std::move(completion));
  }

 private:
  std::shared_ptr<CurlEngine> engine_;
};

}  // namespace

std::shared_ptr<HTTPTransport> makeCurlHTTPTransport() {
  initializeLibcurlOnce();
  return std::make_shared<CurlHTTPTransport>();
}

}  // namespace nimbrel
