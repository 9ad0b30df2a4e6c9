#include "JavaScript/JSExceptionReporting.h"

#include "ExtensionsLogging/ExtensionsCategory.h"
#include "JavaScript/JSString.h"

namespace nimbrel::js_detail {
namespace {
constinit ExtensionsFileLogger logger;
}  // namespace

void reportException(JSContextRef context, JSValueRef exception) {
  std::string text;
  if (exception != nullptr) {
    JSValueRef nested = nullptr;
    if (JSStringRef string = JSValueToStringCopy(context, exception, &nested)) {
      text = toUTF8(JSString::adopt(string).get());
    }
  }
  reportExceptionText(text);
}

void reportExceptionText(const std::string& text) {
  // The exception handler belongs to the engine's construction, hence the
  // function label.
  logger->warning("JavaScript exception: " + text, std::nullopt,
                  CallSite::current(__builtin_FILE(), "init()"));
}

}  // namespace nimbrel::js_detail
