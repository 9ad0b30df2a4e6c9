/*
 * Serves the "debug" calls, which log what an extension sent and answer true, and refuses calls
 * that go unhandled, "showList" among them.
 */
#include <string>

#include "API/BuiltInNamespaces.h"
#include "API/NamespaceRegistry.h"
#include "Errors/NimbrelError.h"
#include "ExtensionsLogging/ExtensionsCategory.h"
#include "ExtensionsLogging/RecordText.h"

namespace nimbrel {
namespace {
// `constinit` makes the logger ready before any dynamic initialisation, so code running that early
// can use it.
constinit ExtensionsFileLogger logger;
}  // namespace

void answerUnhandled(NamespaceRequest request) {
  const std::string text = "Unhandled message: " + callRecord(request.call());
  logger->warning(text);
  // The log gets the whole call record, while the caller gets only an error built from the
  // namespace and method names.
  request.answer(
      NimbrelError(unknownCallText(request.call().nameSpace, request.call().method, true)));
}

ExtensionNamespace debugNamespace() {
  return {"debug",
          {{"ping",
            [](NamespaceRequest request) {
              logger->info("debug pong: " + recordDescription(request.arguments()));
              request.answer(Value(true));
            }},
           {"log",
            [](NamespaceRequest request) {
              const Value* message = request.arguments().find("message");
              logger->info("log: " +
                           (message != nullptr ? recordDescription(*message) : std::string("nil")));
              request.answer(Value(true));
            }},
           {"showList", answerUnhandled}}};
}

}  // namespace nimbrel
