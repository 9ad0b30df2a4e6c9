/*
 * Translates the protocol's typed calls into link messages and back. The proxy packs arguments
 * into an array by position, and the export checks message kind, count and value types before it
 * calls the object, so a message that fails a check never reaches it. Both sides repeat the
 * operation names and positions, so they must change together.
 */
#include "Link/LinkError.h"
#include "XPCProtocols/LinkArguments.h"
#include "XPCProtocols/XPCExtensionAPIProtocol+Link.h"

namespace nimbrel {

void XPCExtensionAPIProxy::loadPackage(Data packageData) {
  proxy_.send("loadPackage", linkParams(std::move(packageData)));
}

void XPCExtensionAPIProxy::callback(std::string id, std::optional<std::string> type,
                                    std::optional<Value> data, std::optional<std::string> mode,
                                    std::optional<Value> error) {
  // Absent values still take their place, which keeps the count at five: an id with only data
  // travels as id, nil, data, nil, nil.
  proxy_.send("callback",
              linkParams(std::move(id), wireValue(std::move(type)), wireValue(std::move(data)),
                         wireValue(std::move(mode)), wireValue(std::move(error))));
}

void XPCExtensionAPIProxy::ping(PingReply reply) {
  proxy_.send("ping", {}, [reply = std::move(reply)](Value::Array arguments) -> Result<void> {
    // The size is tested first, so index 0 exists when it is read.
    if (arguments.size() != 1 || arguments[0].stringValue() == nullptr) {
      return badReply("ping", "[string]", arguments);
    }
    if (reply) reply(*arguments[0].stringValue());
    return success();
  });
}

void XPCExtensionAPIProxy::close() { proxy_.send("close", {}); }

Result<void> XPCExtensionAPIExport::handleLinkMessage(const std::string& method,
                                                      Value::Array params, LinkReply reply) {
  // Holds a reference to `params` and a view of `method`, so both must outlive it.
  LinkArguments arguments(method, params);
  if (method == "loadPackage") {
    if (auto ok = arguments.expectKind(reply, false); !ok) return ok;
    if (auto ok = arguments.expectCount(1); !ok) return ok;
    auto packageData = arguments.data(0, "packageData");
    if (!packageData) return packageData.error();
    object_->loadPackage(std::move(packageData).value());
    return success();
  }
  if (method == "callback") {
    if (auto ok = arguments.expectKind(reply, false); !ok) return ok;
    if (auto ok = arguments.expectCount(5); !ok) return ok;
    auto id = arguments.string(0, "id");
    if (!id) return id.error();
    auto type = arguments.optionalString(1, "type");
    if (!type) return type.error();
    auto mode = arguments.optionalString(3, "mode");
    if (!mode) return mode.error();
    // The parameters that can fail are read above. These two accept any value, and each reads its
    // own index, so their evaluation order does not matter.
    object_->callback(std::move(id).value(), std::move(type).value(), arguments.optionalObject(2),
                      std::move(mode).value(), arguments.optionalObject(4));
    return success();
  }
  if (method == "ping") {
    if (auto ok = arguments.expectKind(reply, true); !ok) return ok;
    if (auto ok = arguments.expectCount(0); !ok) return ok;
    // The lambda owns a copy of `reply`, so it stays usable after this function returns.
    object_->ping([reply](std::string answer) { reply({Value(std::move(answer))}); });
    return success();
  }
  if (method == "close") {
    if (auto ok = arguments.expectKind(reply, false); !ok) return ok;
    if (auto ok = arguments.expectCount(0); !ok) return ok;
    object_->close();
    return success();
  }
  // Names match exactly, so "Ping" ends here as an error too.
  return LinkError(LinkError::unknownMethod,
                   "XPCExtensionAPIProtocol has no operation \"" + method + "\"");
}

}  // namespace nimbrel
