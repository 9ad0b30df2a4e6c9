/*
 * Records what the service sends and decides how each dispatched call is answered. Reports and the
 * preferences query are answered at once; other calls are kept with their completions, for
 * `onDispatch`, `answerCalls` or a later `answer` to complete. One mutex guards all the records,
 * and completions run outside it.
 */
#include "XPCTestSupport/FakeHost.h"

#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel::xpc_test {

void FakeHost::ping() {
  std::lock_guard lock(mutex_);
  ++pings_;
  events_.push_back("ping");
}

void FakeHost::dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) {
  std::unique_lock lock(mutex_);
  if (call.nameSpace == "report") {
    const std::string text = Value(call.arguments).description();
    reports_.emplace_back(call.method, text);
    events_.push_back("report." + call.method + " " + text);
    // Released before completing: the mutex is not recursive, so a completion that calls back into
    // this host, say `note`, would deadlock.
    lock.unlock();
    if (completion) completion(Value(true));
    return;
  }
  // The preferences the API file asks for before main: none, as a host
  // without preferences answers.
  if (call.nameSpace == "preferences" && call.method == "values") {
    lock.unlock();
    if (completion) completion(Value(Dictionary{{"values", Dictionary{}}}));
    return;
  }
  events_.push_back(call.nameSpace + "." + call.method);
  calls_.push_back(call);
  // Pushed under the same lock as the call, so index 2 in `calls()` is also index 2 for `answer`.
  // Reports and the preferences query take no index.
  completions_.push_back(completion);
  auto handler = onDispatch;
  const bool answerNow = answerCalls;
  lock.unlock();
  if (handler) handler(call, completion);
  if (answerNow) completion(Value(true));
}

void FakeHost::note(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

int FakeHost::pings() const {
  std::lock_guard lock(mutex_);
  return pings_;
}

std::vector<FakeHost::Dispatch> FakeHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeHost::reports(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  for (const auto& [reportName, text] : reports_) {
    if (reportName == name) found.push_back(text);
  }
  return found;
}

std::vector<std::string> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void FakeHost::answer(std::size_t index, std::optional<Value> response,
                      std::optional<Value> error) {
  DispatchMessageCompletion completion;
  {
    std::lock_guard lock(mutex_);
    // An index with no kept call throws std::out_of_range. The completion is copied and stays in
    // the list, so later indexes do not shift.
    completion = completions_.at(index);
  }
  completion(dispatchAnswer(std::move(response), std::move(error)));
}

}  // namespace nimbrel::xpc_test
