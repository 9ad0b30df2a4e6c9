/*
 * Carries the host app's interface across the link from both ends. The proxy packs a call into
 * positional parameters; the export unpacks and checks them, calls its object and sends back a
 * pair, which the proxy turns into one `Result` through `dispatchAnswer`. The order of the five
 * parameters and of the two reply slots is agreed by position alone, so a change on one end needs
 * the same change on the other.
 */
#include "Calls/ExtensionCallFailure.h"
#include "Errors/NimbrelError.h"
#include "Link/LinkError.h"
#include "XPCProtocols/LinkArguments.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol+Link.h"

namespace nimbrel {

void XPCNimbrelAPIProxy::ping() { proxy_.send("ping", {}); }

// The error is tested first, so a pair with both slots set is a failure. A success holding a null
// value crosses as [nil, nil] and comes out here as `noAnswer`.
Result<Value> dispatchAnswer(std::optional<Value> response, std::optional<Value> error) {
  if (error) {
    const std::string* text = error->stringValue();
    return ExtensionCallFailure::failure(text != nullptr ? *text : std::string());
  }
  if (response) return std::move(*response);
  return ExtensionCallFailure::noAnswer();
}

void XPCNimbrelAPIProxy::dispatchMessage(ExtensionCall call, DispatchMessageCompletion completion) {
  proxy_.send(
      "dispatchMessage",
      linkParams(std::move(call.nameSpace), std::move(call.method), std::move(call.arguments),
                 std::move(call.callbackId), std::move(call.callbackInfo)),
      [completion](Value::Array reply) -> Result<void> {
        if (reply.size() != 2) return badReply("dispatchMessage", "[response, error]", reply);
        // A null slot becomes an empty optional, which is how `dispatchAnswer` tells absent from
        // present.
        auto optional = [](Value& value) {
          return value.isNull() ? std::optional<Value>() : std::optional<Value>(std::move(value));
        };
        if (completion) completion(dispatchAnswer(optional(reply[0]), optional(reply[1])));
        return success();
      },
      // A message that cannot go out or come back (over the link's size
      // limit, the link gone) is answered here, so the call never hangs.
      [completion](const Error& error) {
        if (completion) completion(ExtensionCallFailure::failure(error.localizedDescription()));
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
    // All five parameters are decoded before `object_` is called, so a wrong last one leaves the
    // host app untouched.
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
    object_->dispatchMessage(
        ExtensionCall{std::move(namespaceName).value(), std::move(name).value(),
                      std::move(callArguments).value(), std::move(callbackId).value(),
                      std::move(callbackInfo).value()},
        [reply](Result<Value> answer) {
          // `reply` is held by copy because the answer may come after this function has returned.
          // Both branches send two values, the size the proxy insists on.
          if (answer) {
            reply(linkParams(std::move(answer).value(), Value()));
          } else {
            reply({Value(), Value(descriptionWithReasons(answer.error()))});
          }
        });
    return success();
  }
  return LinkError(LinkError::unknownMethod,
                   "XPCNimbrelAPIProtocol has no operation \"" + method + "\"");
}

}  // namespace nimbrel
