/*
 * Runs an extension's HTTP fetches one hop at a time, so that the permission check and the
 * deadline apply to every redirect as well as to the first URL. FetchState::fetch turns the call
 * into a FetchJob, startHop gives its current request to the transport, and hopDone either answers
 * or rewrites the request and calls startHop again. The live jobs and a generation number are
 * shared between threads under one mutex. Cancelling raises the generation and cancels the tasks
 * stored in the jobs. The permission check and the log text are free functions that need none of
 * this state.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "Errors/NimbrelError.h"
#include "Extensions/URLRequest+Additions.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "Foundation/SystemError.h"
#include "Foundation/UTF8.h"
#include "HostAccess/HostAccessNamespaces.h"
#include "Logging/LogHandler.h"

namespace nimbrel {
namespace {

constinit ExtensionsFileLogger logger;

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kRedacted = "<redacted>";
// The same inside a URL, where "<" and ">" may not stand.
constexpr const char* kRedactedInURL = "REDACTED";

// Accepts letters, digits and the listed punctuation, and refuses the empty string. Spaces, colons
// and line breaks fail, so a method or header name that passes cannot run on into the next part of
// the request.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

// Changes ASCII letters only, whatever the locale. The method must be upper case before it is
// stored, because readArguments and hopDone compare it exactly: "post" becomes "POST" and so
// matches the redirect rule.
std::string uppered(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// The URL's text with the password of its user part replaced.
std::string redactedURLText(const URL& url) {
  // The search for the colon starts past the "//" so that it finds the one between user and
  // password, not the scheme's: user:pw@host becomes user:REDACTED@host. Without a password the
  // text is returned unchanged.
  std::string text = url.absoluteString();
  if (!url.percentEncodedPassword()) return text;
  const auto authority = text.find("//");
  const auto at = text.find('@', authority);
  const auto colon = text.find(':', authority + 2);
  if (authority == std::string::npos || at == std::string::npos || colon > at) return text;
  return text.substr(0, colon + 1) + kRedactedInURL + text.substr(at);
}

// The fields a caller may not set: the transport owns them.
bool isTransportField(std::string_view name) {
  for (const char* field : {"Host", "Content-Length", "Transfer-Encoding", "Connection"}) {
    if (equalsIgnoringASCIICase(name, field)) return true;
  }
  return false;
}

// Used in two places: hopDone drops these fields when a redirect leaves the host, and
// loggedCURLCommand blanks their values. A field added here gets both treatments.
bool isCredentialField(std::string_view name) {
  return equalsIgnoringASCIICase(name, "Authorization") ||
         equalsIgnoringASCIICase(name, "Proxy-Authorization") ||
         equalsIgnoringASCIICase(name, "Cookie");
}

// One fetch: the extension's call and where it has got to.
struct FetchJob {
  explicit FetchJob(NamespaceRequest call) : request(std::move(call)) {}
  // Kept in the job so that whichever step ends the fetch can answer it.
  NamespaceRequest request;
  // The request of the present hop. hopDone replaces it on a redirect, so its URL is the final one
  // when the answer is built.
  URLRequest current;
  std::string asked;  // the URL as the extension wrote it, for messages
  // Set once for the whole fetch and not renewed by redirects.
  SteadyClock::time_point deadline;
  // The full time allowed, kept beside the deadline for the timeout message.
  std::chrono::milliseconds timeout{0};
  int redirects = 0;
  // Guarded by the state's mutex.
  std::uint64_t generation = 0;  // the state's when the fetch began
  // Counts the hops started, from 1. It lets startHop tell whether the task it has just received
  // still belongs to the newest hop.
  std::uint64_t hop = 0;
  // The running hop's task, which cancelAll uses. It is empty between hops.
  std::shared_ptr<URLSessionTask> task;
};

// Reads the call's arguments into `job`; the failure is the text to answer.
Result<void> readArguments(FetchJob& job, const NetworkLimits& limits) {
  // Throughout, an optional argument given as null counts as left out. The method is read before
  // the body because it decides whether a body is allowed.
  const Dictionary& arguments = job.request.arguments();
  const Value* urlValue = arguments.find("url");
  if (urlValue == nullptr || urlValue->stringValue() == nullptr) {
    return NimbrelError("network.fetch needs a string \"url\"");
  }
  job.asked = *urlValue->stringValue();
  auto url = URL::parse(job.asked);
  if (!url || !url->scheme()) return NimbrelError("Not a URL: " + job.asked);
  job.current = URLRequest(*url);

  std::string method = "GET";
  if (const Value* value = arguments.find("method"); value != nullptr && !value->isNull()) {
    if (value->stringValue() == nullptr || !isToken(*value->stringValue())) {
      return NimbrelError("fetch: method must be a name such as \"GET\" or \"POST\"");
    }
    method = uppered(*value->stringValue());
    if (method == "CONNECT" || method == "TRACE") {
      return NimbrelError("fetch: the method " + method + " is not supported");
    }
  }
  job.current.httpMethod = method;

  if (const Value* value = arguments.find("headers"); value != nullptr && !value->isNull()) {
    const Dictionary* headers = value->dictionaryValue();
    if (headers == nullptr) return NimbrelError("fetch: headers must be an object of strings");
    for (const auto& [name, field] : *headers) {
      const std::string* text = field.stringValue();
      if (text == nullptr) {
        return NimbrelError("fetch: the header " + name + " must have a string value");
      }
      if (!isToken(name)) return NimbrelError("fetch: \"" + name + "\" is not a header name");
      // NUL is looked for separately because a string literal passed to find_first_of would end at
      // it. A line break in a value could otherwise start a further header field.
      if (text->find_first_of("\r\n", 0) != std::string::npos ||
          text->find('\0') != std::string::npos) {
        return NimbrelError("fetch: the value of the header " + name +
                            " must not contain line breaks or NUL");
      }
      if (isTransportField(name)) {
        return NimbrelError("fetch: the header " + name + " is set by the launcher");
      }
      job.current.setValue(*text, name);
    }
  }

  if (const Value* value = arguments.find("body"); value != nullptr && !value->isNull()) {
    if (method == "GET" || method == "HEAD") {
      return NimbrelError("fetch: a " + method + " request cannot have a body");
    }
    if (const std::string* text = value->stringValue()) {
      // An empty string still sets a body, one of zero bytes, which hopDone then carries along
      // like any other.
      job.current.httpBody = Data(text->begin(), text->end());
    } else if (const Data* bytes = value->dataValue()) {
      job.current.httpBody = *bytes;
    } else {
      return NimbrelError("fetch: body must be a string or a Uint8Array");
    }
  }

  job.timeout = limits.defaultTimeout;
  if (const Value* value = arguments.find("timeoutMs"); value != nullptr && !value->isNull()) {
    const auto number = value->numberValue();
    if (!number || *number < 1 || *number > static_cast<double>(limits.maximumTimeout.count())) {
      return NimbrelError("fetch: timeoutMs must be a number of milliseconds from 1 to " +
                          std::to_string(limits.maximumTimeout.count()));
    }
    // The fraction is dropped, so 1500.9 gives 1500 ms, while 0.5 has already been refused as less
    // than 1.
    job.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(*number));
  }
  return {};
}

// Moves the body out of `transfer` when it is text, so the response must not be used for its body
// afterwards.
Value answerOf(HTTPTransferResponse& transfer, const FetchJob& job) {
  Dictionary headers;
  for (const auto& [name, value] : transfer.response.headerFields) {
    const std::string key = lowercasedASCII(name);
    // Names differing only in case meet in one key: "Vary: a" followed by "vary: b" is answered as
    // vary "a, b", in the order received.
    if (Value* existing = headers.find(key)) {
      *existing = Value(*existing->stringValue() + ", " + value);
    } else {
      headers.set(key, Value(value));
    }
  }
  std::string& body = transfer.body;
  // The condition is evaluated before either branch, so the body is checked while it is still
  // whole and moved only then.
  Value content = isValidUTF8(body.data(), body.size()) ? Value(std::move(body))
                                                        : Value(Data(body.begin(), body.end()));
  return Value(Dictionary{
      {"status", Value(transfer.response.statusCode)},
      {"statusText", Value(transfer.statusText)},
      {"url", Value(job.current.url->absoluteString())},
      {"redirected", Value(job.redirects > 0)},
      {"headers", Value(std::move(headers))},
      {"body", std::move(content)},
  });
}

// Other 3xx statuses, such as 304, are answered to the extension as they are.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The fetches of one extension's dispatcher. Completions hold it weakly:
// when the namespace goes, this goes, and every fetch still running is
// cancelled.
class FetchState final : public std::enable_shared_from_this<FetchState> {
 public:
  FetchState(ExtensionPermissions permissions, std::shared_ptr<HTTPTransport> transport,
             NetworkLimits limits)
      : permissions_(std::move(permissions)), transport_(std::move(transport)), limits_(limits) {}

  // By now the weak references held by completions can no longer be locked, so each completion
  // that follows answers its request itself instead of calling hopDone.
  ~FetchState() { cancelAll(); }

  // Takes the live jobs out under the mutex but cancels them with it released. A completion locks
  // the same mutex in hopDone, so calling cancel while holding it could deadlock.
  void cancelAll() {
    std::set<std::shared_ptr<FetchJob>> live;
    {
      std::lock_guard lock(mutex_);
      ++generation_;  // a fetch between two redirects stops at the next
      live.swap(live_);
    }
    // Each completion answers "cancelled" (on the transport's thread).
    for (const auto& job : live) {
      std::shared_ptr<URLSessionTask> task;
      {
        std::lock_guard lock(mutex_);
        task = job->task;
      }
      if (task) task->cancel();
    }
  }
  FetchState(const FetchState&) = delete;
  FetchState& operator=(const FetchState&) = delete;

  // Arguments and permission are checked before the clock starts and before anything is sent. Both
  // kinds of failure are answered at once, without the job entering live_.
  void fetch(NamespaceRequest request) {
    auto job = std::make_shared<FetchJob>(std::move(request));
    if (auto read = readArguments(*job, limits_); !read) {
      return job->request.answer(read.error());
    }
    if (auto permitted = checkNetworkAccess(permissions_, *job->current.url); !permitted) {
      return job->request.answer(permitted.error());
    }
    job->deadline = SteadyClock::now() + job->timeout;
    {
      std::lock_guard lock(mutex_);
      // Remembers which generation the fetch belongs to. If it starts in generation 0 and
      // cancelAll raises that to 1, its next startHop sees the difference and stops, while a fetch
      // begun later records 1 and runs.
      job->generation = generation_;
    }
    startHop(job);
  }

 private:
  void startHop(const std::shared_ptr<FetchJob>& job) {
    // Each hop gets only what is left: with 30,000 ms allowed and 12,000 used by the first hop,
    // the second has 18,000. The cast drops fractions, so less than one millisecond left counts as
    // timed out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(job->deadline - SteadyClock::now());
    if (left.count() <= 0) return job->request.answer(timedOut(*job));
    // Zero marks a cancelled fetch and cannot be a real hop, since the counter is raised before it
    // is read. The answer is given after the lock is released.
    std::uint64_t hop = 0;
    {
      std::lock_guard lock(mutex_);
      if (job->generation != generation_) {
        hop = 0;
      } else {
        hop = ++job->hop;
        live_.insert(job);
      }
    }
    if (hop == 0) return job->request.answer(cancelled(*job));
    // The level is tested first so that the command text is built only when it will be written.
    if (logger->handler().writes(Logger::Level::debug)) {
      logger->debug("fetch: " + loggedCURLCommand(job->current));
    }
    HTTPTransferLimits limits{limits_.maximumResponseBytes, left};
    // A strong reference here would let a running request keep the state alive, and the destructor
    // that cancels it would not run until the request had ended. The job itself is held strongly
    // because it must still be answered.
    std::weak_ptr<FetchState> weakSelf = weak_from_this();
    auto task = transport_->start(job->current, limits,
                                  [weakSelf, job](Result<HTTPTransferResponse> result) {
                                    if (auto self = weakSelf.lock()) {
                                      self->hopDone(job, std::move(result));
                                    } else {
                                      job->request.answer(cancelled(*job));
                                    }
                                  });
    std::lock_guard lock(mutex_);
    // The completion may run before start returns. If it redirected, the job is already on hop 2
    // while `hop` here is 1, and storing this task would overwrite the newer one. If it finished
    // the fetch, the job is no longer in live_.
    if (job->hop == hop && live_.count(job) != 0) job->task = std::move(task);
  }

  void hopDone(const std::shared_ptr<FetchJob>& job, Result<HTTPTransferResponse> result) {
    {
      std::lock_guard lock(mutex_);
      // The hop is over, so the job leaves the live set before it is answered or sent on. startHop
      // puts it back for the next hop.
      live_.erase(job);
      job->task.reset();
    }
    if (!result) return job->request.answer(failure(*job, result.error()));
    const int status = result->response.statusCode;
    // A redirect status without a location cannot be followed and is answered as an ordinary
    // response.
    if (!isRedirect(status) || !result->redirectLocation) {
      return job->request.answer(answerOf(*result, *job));
    }
    // With a limit of 10 the tenth redirect is still followed and the eleventh fails.
    if (++job->redirects > limits_.maximumRedirects) {
      return job->request.answer(nimbrelError(URLError(URLError::httpTooManyRedirects),
                                              "fetch " + job->asked + " was redirected more than " +
                                                  std::to_string(limits_.maximumRedirects) +
                                                  " times"));
    }
    const std::string from = job->current.url->absoluteString();
    auto next = URL::parse(*result->redirectLocation);
    if (!next) {
      return job->request.answer(NimbrelError("fetch " + job->asked +
                                              ": the server redirected to something that is not "
                                              "a URL: " +
                                              *result->redirectLocation));
    }
    // Checked before the next request is built, so a permitted host cannot pass the fetch on to
    // one the extension does not list.
    if (auto permitted = checkNetworkAccess(permissions_, *next); !permitted) {
      return job->request.answer(nimbrelError(
          permitted.error(), "The redirect from " + from + " to " + next->absoluteString() +
                                 " is refused. " + permitted.error().localizedDescription()));
    }
    // A change of port or scheme counts as another host too, so credentials given for https are
    // not repeated over http.
    const bool otherHost = lowercasedASCII(next->host().value_or("")) !=
                               lowercasedASCII(job->current.url->host().value_or("")) ||
                           next->port() != job->current.url->port() ||
                           next->scheme() != job->current.url->scheme();
    URLRequest following(*next);
    std::string method = job->current.httpMethod.value_or("GET");
    bool keepBody = job->current.httpBody.has_value();
    // A 303 turns every method but HEAD into GET, and a 301 or 302 does so only for POST. A PUT
    // answered with 302 therefore stays a PUT with its body, as does any method with a body after
    // 307 or 308.
    if ((status == 303 && method != "HEAD") ||
        ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      keepBody = false;
    }
    following.httpMethod = method;
    if (keepBody) following.httpBody = job->current.httpBody;
    for (const auto& [name, value] : job->current.allHTTPHeaderFields()) {
      // Credentials stay with the host they were meant for.
      if (otherHost && isCredentialField(name)) continue;
      // Without a body there is nothing for Content-Type to describe.
      if (!keepBody && equalsIgnoringASCIICase(name, "Content-Type")) continue;
      following.setValue(value, name);
    }
    job->current = std::move(following);
    startHop(job);
  }

  // Names the full time allowed, not what the last hop had. It serves both a deadline that passes
  // between hops and a timeout reported by the transport, so the extension sees one text for the
  // two.
  Error timedOut(const FetchJob& job) const {
    return nimbrelError(URLError(URLError::timedOut),
                        "fetch " + job.asked + " timed out after " +
                            std::to_string(job.timeout.count()) +
                            " ms; give it longer with the option timeoutMs (at most " +
                            std::to_string(limits_.maximumTimeout.count()) + ")");
  }

  static Error cancelled(const FetchJob& job) {
    return nimbrelError(URLError(URLError::cancelled),
                        "fetch " + job.asked + " was cancelled: the extension ended");
  }

  Error failure(const FetchJob& job, const Error& error) const {
    // The domain is tested first because a code has its meaning only within its domain. Timeouts
    // and cancellations get the same texts as when this class detects them itself, and anything
    // else keeps the transport's description.
    if (error.domain() == "URLError") {
      switch (error.code()) {
        case URLError::timedOut:
          return timedOut(job);
        case URLError::cancelled:
          return cancelled(job);
        case URLError::dataLengthExceedsMaximum:
          return nimbrelError(error, "The response of " + job.current.url->absoluteString() +
                                         " is larger than the limit of " +
                                         std::to_string(limits_.maximumResponseBytes) + " bytes");
        default:
          break;
      }
    }
    return nimbrelError(error, "fetch " + job.current.url->absoluteString() +
                                   " failed: " + error.localizedDescription());
  }

  // These three are fixed at construction and read without the lock. The mutex guards live_ and
  // generation_ together with the hop, task and generation of each job.
  const ExtensionPermissions permissions_;
  const std::shared_ptr<HTTPTransport> transport_;
  const NetworkLimits limits_;
  std::mutex mutex_;
  // Jobs with a hop under way: startHop adds them, and hopDone or cancelAll takes them out.
  std::set<std::shared_ptr<FetchJob>> live_;
  std::uint64_t generation_ = 0;
};

}  // namespace

// Called for the first URL and again for each redirect target. An empty permission list matches
// nothing, so every host is then refused.
Result<void> checkNetworkAccess(const ExtensionPermissions& permissions, const URL& url) {
  const auto scheme = lowercasedASCII(url.scheme().value_or(""));
  if (scheme != "http" && scheme != "https") {
    return NimbrelError("fetch supports only http and https URLs, not " + url.absoluteString());
  }
  const std::string host = url.host().value_or("");
  if (host.empty()) return NimbrelError("The URL " + url.absoluteString() + " has no host");
  for (const std::string& pattern : permissions.network) {
    if (hostPatternMatches(pattern, host)) return {};
  }
  // A host containing a colon is an IPv6 address and is shown in brackets, as a URL writes it: ::1
  // appears as [::1]. The same text is offered as the entry to add.
  const std::string shown =
      host.find(':') != std::string::npos ? "[" + host + "]" : lowercasedASCII(host);
  return NimbrelError("Network access to " + shown +
                      " is not permitted: the extension's \"network\" permission does not list "
                      "it; add \"" +
                      shown + "\" to \"permissions.network\" in the extension's package.json");
}

std::string loggedCURLCommand(const URLRequest& request) {
  if (!request.url) return {};
  URLRequest shown;
  // The redacted text is parsed again because cURLString takes a request, not a string. If that
  // fails, a fixed text is returned rather than the URL with its password.
  auto url = URL::parse(redactedURLText(*request.url));
  if (!url) return "curl (a URL that cannot be shown without its password)";
  shown.url = *url;
  shown.httpMethod = request.httpMethod;
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    shown.setValue(isCredentialField(name) ? std::string(kRedacted) : value, name);
  }
  return cURLString(shown);
}

NetworkNamespace makeNetworkNamespace(ExtensionPermissions permissions,
                                      std::shared_ptr<HTTPTransport> transport,
                                      NetworkLimits limits) {
  auto state = std::make_shared<FetchState>(std::move(permissions), std::move(transport), limits);
  // The handler owns the state, so the state lives as long as the namespace does. The cancel
  // function holds it weakly, so keeping that function does not keep the fetches alive, and
  // calling it later does nothing.
  std::weak_ptr<FetchState> weakState = state;
  return {{"network",
           {{"fetch", [state](NamespaceRequest request) { state->fetch(std::move(request)); }}}},
          [weakState] {
            if (auto alive = weakState.lock()) alive->cancelAll();
          }};
}

ExtensionNamespace networkNamespace(ExtensionPermissions permissions,
                                    std::shared_ptr<HTTPTransport> transport,
                                    NetworkLimits limits) {
  // Dropping the cancel function leaves the state's destructor as the way its fetches are called
  // off.
  return makeNetworkNamespace(std::move(permissions), std::move(transport), limits).space;
}

}  // namespace nimbrel
