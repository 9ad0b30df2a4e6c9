#pragma once

#include <optional>
#include <string>

#include "Foundation/Value.h"
#include "JavaScript/JSAPIHandler.h"
#include "XPC/XPCCallback.h"
#include "XPCProtocols/XPCNimbrelAPIProtocol.h"

namespace nimbrel {

// How one extension call crosses to the host app and back: the pieces that
// turn the host app's answers into results for the extension's functions.
// Every failure made here is a `NimbrelError` built from a message.

// The failure text of an error value that crossed the link: the value when it
// is a string, else the empty string.
std::string linkFailureText(const Value& error);

// The callback entry of one extension call whose call signature is
// `signature`. Given (type, data, error):
//   error present  -> `callback` gets a failure with `linkFailureText(error)`;
//   type absent    -> a failure "Missing callback type for <signature>";
//   otherwise      -> a success (type, data).
// Runs `callback` on the thread that invokes the entry.
XPCCallback makeCallbackEntry(JSCallback callback, std::string signature);

// The reply of one `dispatchMessage`. Given (response, error):
//   error present     -> `completion` gets a failure with `linkFailureText(error)`;
//   response present  -> a success with the response;
//   neither           -> a failure "API Error (nil response and error) for <signature>".
// Runs `completion` on the thread that delivers the reply.
XPCNimbrelAPIProtocol::DispatchMessageCompletion makeDispatchReply(JSCompletion completion,
                                                                   std::string signature);

}  // namespace nimbrel
