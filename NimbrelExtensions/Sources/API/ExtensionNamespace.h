#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "API/NimbrelAPITypes.h"
#include "Calls/ExtensionCall.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/Result.h"
#include "Foundation/Value.h"

namespace nimbrel {

// Later events of a dispatched call (filter texts, chosen items); may be
// kept and called any number of times, from any thread.
using CallEvents = std::function<void(Result<CallbackParameters>)>;
// The one answer of a dispatched call; callable from any thread, later.
using CallAnswer = std::function<void(Result<Value>)>;

// One call handed to a namespace's method: the call as the extension made
// it, the channel of its later events, and its answer, which the handler
// now owns. A move-only value: keep it, move it to another thread, and
// answer exactly once (a second answer is ignored; the link logs it).
class NamespaceRequest {
 public:
  NamespaceRequest(ExtensionCall call, CallEvents events, CallAnswer answer, DispatchQueue worker)
      : call_(std::move(call)),
        events_(std::move(events)),
        answer_(std::move(answer)),
        worker_(std::move(worker)) {}
  NamespaceRequest(NamespaceRequest&&) = default;
  NamespaceRequest& operator=(NamespaceRequest&&) = default;
  NamespaceRequest(const NamespaceRequest&) = delete;
  NamespaceRequest& operator=(const NamespaceRequest&) = delete;

  const ExtensionCall& call() const { return call_; }
  const Dictionary& arguments() const { return call_.arguments; }
  const Dictionary& callbackInfo() const { return call_.callbackInfo; }
  // The channel of later events (may be empty: nobody listens).
  const CallEvents& events() const { return events_; }

  // Answers the call, on the calling thread.
  void answer(Result<Value> result) {
    if (answer_) std::exchange(answer_, {})(std::move(result));
  }
  // Runs `work` on the registry's worker queue, never on the connection's
  // queue, and answers with what it returns there: the way for whatever
  // waits (opening an application, a network request, a child process).
  void answerFromWorker(std::function<Result<Value>()> work) && {
    worker_.async([answer = std::exchange(answer_, {}), work = std::move(work)] {
      if (answer) answer(work());
    });
  }

 private:
  ExtensionCall call_;
  CallEvents events_;
  CallAnswer answer_;
  DispatchQueue worker_;
};

// What one method of a namespace does with a request: answers it through
// the request, at once or later. Called on the dispatching thread (the
// link's connection queue): it must not wait there (see `answerFromWorker`).
using NamespaceMethod = std::function<void(NamespaceRequest request)>;

// A namespace the host app serves to extensions: its name and its methods.
struct ExtensionNamespace {
  std::string name;
  std::vector<std::pair<std::string, NamespaceMethod>> methods;
};

}  // namespace nimbrel
