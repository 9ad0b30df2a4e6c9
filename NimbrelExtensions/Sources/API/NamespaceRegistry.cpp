/*
 * Places a call by two nested linear searches, first for its namespace and then for its method,
 * and moves the call, its events and its answer into the handler found. A call that finds no place
 * takes one refusal path, which logs a warning and answers with a failure. The namespaces sit in a
 * plain vector read without a lock, which is why `add` has to be finished before dispatching
 * starts.
 */
#include "API/NamespaceRegistry.h"

#include <string>
#include <utility>

#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "ExtensionsLogging/RecordText.h"
#include "Foundation/Precondition.h"
#include "Logging/LogHandler.h"

namespace nimbrel {
namespace {

constinit ExtensionsFileLogger logger;

// A call nobody can act on: the warning `record` is logged and the one
// wording of an unknown call goes back as the failure, so the extension
// learns why.
void refuse(const std::string& record, const ExtensionCall& call, bool knownNamespace,
            const CallAnswer& answer) {
  logger->warning(record);
  if (answer) answer(NimbrelError(unknownCallText(call.nameSpace, call.method, knownNamespace)));
}

}  // namespace

std::string unknownCallText(std::string_view nameSpace, std::string_view method,
                            bool knownNamespace) {
  std::string text = "Unknown method ";
  text.append(nameSpace).append(".").append(method).append(": ");
  if (knownNamespace) {
    text.append("the namespace \"").append(nameSpace).append("\" has no method \"");
    text.append(method).append("\"");
  } else {
    text.append("the launcher has no namespace \"").append(nameSpace).append("\"");
  }
  return text;
}

NamespaceRegistry::NamespaceRegistry(DispatchQueue worker) : worker_(std::move(worker)) {}

void NamespaceRegistry::add(ExtensionNamespace space) {
  // Names stay unique, so `dispatch` may stop at the first namespace that matches.
  precondition(!contains(space.name),
               "The namespace " + space.name + " is already registered and cannot be replaced");
  namespaces_.push_back(std::move(space));
}

bool NamespaceRegistry::contains(std::string_view name) const {
  for (const auto& space : namespaces_) {
    if (space.name == name) return true;
  }
  return false;
}

void NamespaceRegistry::dispatch(ExtensionCall call, CallEvents events, CallAnswer answer) const {
  if (logger->handler().writes(Logger::Level::debug)) logger->debug(callRecord(call));
  for (const auto& space : namespaces_) {
    if (space.name != call.nameSpace) continue;
    for (const auto& [method, handler] : space.methods) {
      if (method != call.method) continue;
      // The handler takes over the call and its answer, so the loops must end here: another
      // comparison would read a moved-from `call`.
      handler(NamespaceRequest(std::move(call), std::move(events), std::move(answer), worker_));
      return;
    }
    // No later entry can share this name, so a missing method is final.
    refuse("Unknown methodName: " + call.method, call, true, answer);
    return;
  }
  refuse("Unknown namespace: " + call.nameSpace, call, false, answer);
}

}  // namespace nimbrel
