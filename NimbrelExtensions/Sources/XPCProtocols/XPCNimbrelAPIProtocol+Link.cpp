#include "Link/LinkError.h"
#include "XPCProtocols/LinkArguments.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel {

void XPCNimbrelAPIProxy::ping() { proxy_.send("ping", {}); }

void XPCNimbrelAPIProxy::dispatchMessage(std::string namespaceName, std::string method,
                                         Dictionary arguments, std::string callbackId,
                                         Dictionary callbackInfo,
                                         DispatchMessageCompletion completion) {
  proxy_.send(
      "dispatchMessage",
      {Value(std::move(namespaceName)), Value(std::move(method)), Value(std::move(arguments)),
       Value(std::move(callbackId)), Value(std::move(callbackInfo))},
      [completion](Value::Array reply) -> Result<void> {
        if (reply.size() != 2) return badReply("dispatchMessage", "[response, error]", reply);
        auto optional = [](Value& value) {
          return value.isNull() ? std::optional<Value>() : std::optional<Value>(std::move(value));
        };
        if (completion) completion(optional(reply[0]), optional(reply[1]));
        return success();
      },
      // A message that cannot go out or come back (over the link's size
      // limit, the link gone) is answered here, so the call never hangs.
      [completion](const Error& error) {
        if (completion) completion(std::nullopt, Value(error.localizedDescription()));
      });
}

Result<void> XPCNimbrelAPIExport::handleLinkMessage(const std::string& method, Value::Array params,
                                                    LinkReply reply) {
  LinkArguments arguments(method, params);
  if (method == "ping") {
    if (auto ok = arguments.expectKind(reply, false); !ok) return ok;
    if (auto ok = arguments.expectCount(0); !ok) return ok;
    object_->ping();
    return success();
  }
  if (method == "dispatchMessage") {
    if (auto ok = arguments.expectKind(reply, true); !ok) return ok;
    if (auto ok = arguments.expectCount(5); !ok) return ok;
    auto namespaceName = arguments.string(0, "namespace");
    if (!namespaceName) return namespaceName.error();
    auto name = arguments.string(1, "method");
    if (!name) return name.error();
    auto callArguments = arguments.dictionary(2, "arguments");
    if (!callArguments) return callArguments.error();
    auto callbackId = arguments.string(3, "callbackId");
    if (!callbackId) return callbackId.error();
    auto callbackInfo = arguments.dictionary(4, "callbackInfo");
    if (!callbackInfo) return callbackInfo.error();
    object_->dispatchMessage(std::move(namespaceName).value(), std::move(name).value(),
                             std::move(callArguments).value(), std::move(callbackId).value(),
                             std::move(callbackInfo).value(),
                             [reply](std::optional<Value> response, std::optional<Value> error) {
                               reply({wireValue(std::move(response)), wireValue(std::move(error))});
                             });
    return success();
  }
  return LinkError(LinkError::unknownMethod,
                   "XPCNimbrelAPIProtocol has no operation \"" + method + "\"");
}

}  // namespace nimbrel
