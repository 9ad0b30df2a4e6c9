#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Foundation/Result.h"
#include "Foundation/Value.h"
#include "JavaScript/JSAPIHandler.h"
#include "XPC/XPCCallback.h"

namespace nimbrel {

class XPCExtensionAPI;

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

// The extension's result of the host app's `answer` to the call whose
// signature is `signature`: a success as it is; a failure with the host
// app's text; no answer at all as "API Error (nil response and error) for
// <signature>".
Result<Value> extensionAnswer(Result<Value> answer, const std::string& signature);

// Drops a reference to the object taken inside JavaScript. The block that
// runs the JavaScript holds the object too, so this is not the last
// reference and is dropped in place: a hand-off per call would wake another
// thread per call. Should it be the last one after all, it goes to the main
// queue, which never runs inside JavaScript, so the engine is not destroyed
// from inside itself.
void releaseOutsideJavaScript(std::shared_ptr<XPCExtensionAPI> object);

}  // namespace nimbrel
