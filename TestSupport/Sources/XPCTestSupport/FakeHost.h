#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Value.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol.h"

namespace nimbrel::xpc_test {

// The host app's side, recording what the service sends. Thread-safe: the
// service calls it from the main queue, JavaScript and connection queues
// (in process) or the host's connection queue (over the link). Reports
// (namespace "report", sent by test extensions to show what they received)
// are recorded apart and answered at once with `true`; "preferences"
// "values", which every extension sends before its main runs, is answered
// at once with no values and not recorded.
class FakeHost final : public XPCNimbrelAPIProtocol {
 public:
  using Dispatch = ExtensionCall;

  // What `dispatchMessage` does with the completion of a call that is not a
  // report, besides keeping it for `answer`; set before calls arrive.
  std::function<void(const Dispatch&, DispatchMessageCompletion&)> onDispatch;
  // Answers every call that is not a report at once with `true`; set before
  // calls arrive.
  bool answerCalls = false;

  void ping() override;
  void dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) override;

  int pings() const;
  // Calls other than reports, in order.
  std::vector<Dispatch> calls() const;
  // The arguments of the reports named `name`, in order, as text.
  std::vector<std::string> reports(const std::string& name) const;
  // Everything received, in order: "ping", "<ns>.<method>", "report.<name> <args>".
  std::vector<std::string> events() const;
  // Adds `event` to the events (answers the test itself waits for).
  void note(std::string event);
  // Answers the kept completion of call `index` as the reply pair
  // (response, error) would over the link (`dispatchAnswer`).
  void answer(std::size_t index, std::optional<Value> response, std::optional<Value> error);

 private:
  mutable std::mutex mutex_;
  int pings_ = 0;
  std::vector<Dispatch> calls_;
  std::vector<DispatchMessageCompletion> completions_;
  std::vector<std::pair<std::string, std::string>> reports_;
  std::vector<std::string> events_;
};

}  // namespace nimbrel::xpc_test
