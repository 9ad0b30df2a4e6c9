#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "API/ExtensionNamespace.h"
#include "Dispatch/DispatchQueue.h"

namespace nimbrel {

// The one wording of a call nobody serves, whatever is missing: "Unknown
// method <namespace>.<method>: " and then 'the launcher has no namespace
// "<namespace>"' or, when the namespace is served, 'the namespace
// "<namespace>" has no method "<method>"'.
std::string unknownCallText(std::string_view nameSpace, std::string_view method,
                            bool knownNamespace);

// The namespaces the host app serves, each registered the same way, and the
// one place a call finds its method. Fill it before the first dispatch;
// dispatching is then safe from any thread.
class NamespaceRegistry {
 public:
  // `worker` runs the work handlers hand to `answerFromWorker`.
  explicit NamespaceRegistry(
      DispatchQueue worker = DispatchQueue::global(DispatchQoS::userInitiated));

  // Adds `space`. A name registered already stops the process ("The
  // namespace <name> is already registered and cannot be replaced").
  void add(ExtensionNamespace space);
  bool contains(std::string_view name) const;

  // Logs the call's signature at debug level (made only when the record is
  // written) and hands the call to its method. A namespace nobody
  // registered is logged at warning level as "Unknown namespace:
  // <namespace>", a method the namespace lacks as "Unknown methodName:
  // <method>"; both answer the failure `unknownCallText`.
  void dispatch(ExtensionCall call, CallEvents events, CallAnswer answer) const;

 private:
  DispatchQueue worker_;
  std::vector<ExtensionNamespace> namespaces_;
};

}  // namespace nimbrel
