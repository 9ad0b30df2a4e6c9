/*
 * Turns a thrown JavaScript value into a report and delivers it to the log and the engine's error
 * handler. The value is read through helpers that drop any exception raised while reading, so a
 * throwing getter costs one field and not the report. Every reporting path ends in `reportError`.
 * The engine is found through the calling thread's current entry; without one, stacks stay
 * unfiltered and reports are only logged.
 */
#include "JavaScript/JSExceptionReporting.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "ExtensionsLogging/ExtensionsCategory.h"
#include "JavaScript/JSEngineCore.h"
#include "JavaScript/JSString.h"

namespace nimbrel::js_detail {
namespace {
constinit ExtensionsFileLogger logger;

std::optional<std::string> stringOf(JSContextRef context, JSValueRef value) {
  if (value == nullptr) return std::nullopt;
  JSValueRef nested = nullptr;
  JSStringRef string = JSValueToStringCopy(context, value, &nested);
  if (string == nullptr) return std::nullopt;
  return toUTF8(JSString::adopt(string).get());
}

// Null only when the read throws. A missing property comes back as JavaScript's undefined, so
// callers check the type as well.
JSValueRef property(JSContextRef context, JSObjectRef object, const char* name) {
  JSValueRef nested = nullptr;
  const JSValueRef value = JSObjectGetProperty(context, object, JSString(name).get(), &nested);
  return nested == nullptr ? value : nullptr;
}

// Accepts only real numbers, so the conversion runs no script and needs no exception slot. A
// fraction is cut off: 12.9 gives 12.
std::optional<int> integerProperty(JSContextRef context, JSObjectRef object, const char* name) {
  const JSValueRef value = property(context, object, name);
  if (value == nullptr || !JSValueIsNumber(context, value)) return std::nullopt;
  const double number = JSValueToNumber(context, value, nullptr);
  if (!std::isfinite(number)) return std::nullopt;
  return static_cast<int>(number);
}

// `stack` without the frames of the script at `url` ("name@url:line:column"
// or "url:line:column"), when that leaves any: what an author sees of an
// error that passed through the API file. Unchanged otherwise.
std::string withoutFramesOf(const std::string& stack, const std::string& url) {
  if (url.empty()) return stack;
  std::string kept;
  std::size_t start = 0;
  // `<=` lets an empty last frame through, which the test below skips; `start` then becomes size +
  // 1 and ends the loop.
  while (start <= stack.size()) {
    std::size_t end = stack.find('\n', start);
    if (end == std::string::npos) end = stack.size();
    const std::string_view frame(stack.data() + start, end - start);
    const std::size_t at = frame.rfind('@');
    const std::string_view place = at == std::string_view::npos ? frame : frame.substr(at + 1);
    if (!frame.empty() && !(place.starts_with(url) && place.substr(url.size()).starts_with(":"))) {
      if (!kept.empty()) kept += '\n';
      kept.append(frame);
    }
    start = end + 1;
  }
  return kept.empty() ? stack : kept;
}

}  // namespace

void reportError(const JSErrorReport& report) {
  if (const EngineCore* core = EngineCore::current(); core != nullptr && core->isStopped()) return;
  // The exception handler belongs to the engine's construction, hence the
  // function label.
  logger->warning("JavaScript exception: " + report.description(), std::nullopt,
                  CallSite::current(__builtin_FILE(), "init()"));
  EngineCore* current = EngineCore::current();
  // Runs on this thread with the engine's lock held, so entries from other threads wait until the
  // handler returns.
  if (current != nullptr && current->errorHandler) current->errorHandler(report);
}

JSErrorReport errorReport(JSContextRef context, JSValueRef exception) {
  JSErrorReport report;
  report.message = stringOf(context, exception).value_or("");
  // A thrown primitive, as in `throw "x"`, carries no location or stack: the message is all there
  // is.
  if (exception == nullptr || !JSValueIsObject(context, exception)) return report;
  JSObjectRef object = const_cast<JSObjectRef>(exception);
  const JSValueRef url = property(context, object, "sourceURL");
  // Without the type check, a missing URL would be reported as the text "undefined".
  if (url != nullptr && JSValueIsString(context, url)) {
    report.sourceURL = stringOf(context, url).value_or("");
  }
  report.line = integerProperty(context, object, "line");
  report.column = integerProperty(context, object, "column");
  const JSValueRef stack = property(context, object, "stack");
  if (stack != nullptr && JSValueIsString(context, stack)) {
    report.stack = stringOf(context, stack).value_or("");
    if (const EngineCore* core = EngineCore::current(); core != nullptr) {
      report.stack = withoutFramesOf(report.stack, core->apiURL);
    }
  }
  return report;
}

void reportException(JSContextRef context, JSValueRef exception) {
  reportError(errorReport(context, exception));
}

void reportExceptionText(const std::string& text) {
  JSErrorReport report;
  report.message = text;
  reportError(report);
}

}  // namespace nimbrel::js_detail
