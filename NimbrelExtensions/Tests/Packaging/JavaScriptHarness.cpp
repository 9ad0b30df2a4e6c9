/*
 * Drives extension JavaScript through the JavaScriptCore C API and records what it asks of its
 * host. The constructor plants native functions whose private data leads back to the harness, and
 * callNative sorts their calls by kind. A recorded call adds one entry to calls_ and one to held_
 * at the same index, which is how answer, fail and event find the function to invoke. A test calls
 * evaluate before init, then answers calls by index; script exceptions are collected as text and
 * do not stop the harness.
 */
#include "NimbrelExtensions/Tests/Packaging/JavaScriptHarness.h"

#include <gtest/gtest.h>

#include <utility>

namespace nimbrel::packaging_test {
namespace {

// kServiceFirst opens a range and must stay last: a service function has the kind kServiceFirst
// plus its index in kServiceFunctions, so "console" is 2 and "clearTimer" is 5.
enum FunctionKind { kAPI = 0, kDone = 1, kServiceFirst = 2 };

// The functions of the service's control entry, in kind order from
// `kServiceFirst`.
constexpr const char* kServiceFunctions[] = {"console", "error", "setTimer", "clearTimer"};

// Owns a JSStringRef.
class JSText {
 public:
  // The copy into a std::string supplies the terminating NUL that the C function needs and a
  // string_view does not promise. Text after an embedded NUL is lost.
  explicit JSText(std::string_view text)
      : string_(JSStringCreateWithUTF8CString(std::string(text).c_str())) {}
  ~JSText() { JSStringRelease(string_); }
  JSText(const JSText&) = delete;
  JSText& operator=(const JSText&) = delete;
  JSStringRef get() const { return string_; }

 private:
  JSStringRef string_;
};

// Both sizes count the terminating NUL, so "abc" reports 4 bytes written and is cut to 3. Zero
// bytes written gives an empty text.
std::string toStdString(JSStringRef string) {
  const size_t capacity = JSStringGetMaximumUTF8CStringSize(string);
  std::string text(capacity, '\0');
  const size_t written = JSStringGetUTF8CString(string, text.data(), capacity);
  text.resize(written > 0 ? written - 1 : 0);
  return text;
}

// Conversion can run script code and throw. The exception is dropped here and a placeholder
// returned, so recording a call does not fail on an odd value.
std::string stringOf(JSContextRef context, JSValueRef value) {
  JSStringRef string = JSValueToStringCopy(context, value, nullptr);
  if (string == nullptr) return "<no text>";
  std::string text = toStdString(string);
  JSStringRelease(string);
  return text;
}

bool isAbsent(JSContextRef context, JSValueRef value) {
  return value == nullptr || JSValueIsUndefined(context, value) || JSValueIsNull(context, value);
}

}  // namespace

// Script objects keep a raw pointer to this record, so each one is allocated on its own: its
// address stays valid while the natives_ vector grows.
struct JavaScriptHarness::Native {
  JavaScriptHarness* harness;
  int kind;
};

JavaScriptHarness::JavaScriptHarness() {
  context_ = JSGlobalContextCreate(nullptr);
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "NativeFunction";
  definition.callAsFunction = &JavaScriptHarness::callNative;
  nativeClass_ = JSClassCreate(&definition);
  JSObjectRef api = makeFunction(kAPI);
  JSText name("__NimbrelAPI__");
  JSObjectSetProperty(context_, JSContextGetGlobalObject(context_), name.get(), api,
                      kJSPropertyAttributeNone, nullptr);
  // The control entry the service lends the API file.
  JSObjectRef service = JSObjectMake(context_, nullptr, nullptr);
  int kind = kServiceFirst;
  for (const char* function : kServiceFunctions) {
    // The temporary JSText lives until the end of the full expression, so the name is released
    // only after the property is set.
    JSObjectSetProperty(context_, service, JSText(function).get(), makeFunction(kind++),
                        kJSPropertyAttributeNone, nullptr);
  }
  JSObjectSetProperty(context_, JSContextGetGlobalObject(context_),
                      JSText("__NimbrelService__").get(), service, kJSPropertyAttributeDontEnum,
                      nullptr);
}

// Protected values belong to the context and must be unprotected before it is released, so the
// context goes last. Protection is counted: a function held by two calls is unprotected twice.
JavaScriptHarness::~JavaScriptHarness() {
  for (const Held& held : held_) {
    if (held.callback) JSValueUnprotect(context_, held.callback);
    if (held.completion) JSValueUnprotect(context_, held.completion);
  }
  if (preferencesCallback_) JSValueUnprotect(context_, preferencesCallback_);
  JSClassRelease(nativeClass_);
  JSGlobalContextRelease(context_);
}

JSObjectRef JavaScriptHarness::makeFunction(int kind) {
  natives_.push_back(std::make_unique<Native>(Native{this, kind}));
  return JSObjectMake(context_, nativeClass_, natives_.back().get());
}

// Entry point for all native functions; the kind decides how the arguments are read. For
// __NimbrelAPI__ they are namespace, method, arguments, callback, callback info and completion, in
// positions 0 to 5. Script code gets undefined back in every case, as results travel through the
// completion.
JSValueRef JavaScriptHarness::callNative(JSContextRef context, JSObjectRef function, JSObjectRef,
                                         size_t count, const JSValueRef arguments[], JSValueRef*) {
  auto* native = static_cast<Native*>(JSObjectGetPrivate(function));
  JavaScriptHarness& self = *native->harness;
  auto argument = [&](size_t index) -> JSValueRef {
    return index < count ? arguments[index] : JSValueMakeUndefined(context);
  };
  if (native->kind == kDone) {
    // Position 1 holds the error. A null, undefined or missing one counts as success, and position
    // 0 is not recorded.
    Outcome outcome;
    if (!isAbsent(context, argument(1))) outcome.error = stringOf(context, argument(1));
    self.outcomes_.push_back(outcome);
    return JSValueMakeUndefined(context);
  }
  if (native->kind >= kServiceFirst) {
    // Recorded as a call of the namespace "service", its arguments as a
    // JSON array (functions as null); a timer's function is its callback.
    APICall call;
    call.nameSpace = "service";
    call.method = kServiceFunctions[native->kind - kServiceFirst];
    JSObjectRef list = JSObjectMakeArray(context, count, arguments, nullptr);
    call.arguments = self.toJSON(list);
    Held held;
    if (call.method == "setTimer" && !isAbsent(context, argument(3))) {
      held.callback = JSValueToObject(context, argument(3), nullptr);
      JSValueProtect(context, held.callback);
    }
    call.hasCallback = held.callback != nullptr;
    self.calls_.push_back(std::move(call));
    // Pushed even when no function is held, to keep the indexes of held_ and calls_ aligned.
    self.held_.push_back(held);
    return JSValueMakeUndefined(context);
  }
  APICall call;
  call.nameSpace = stringOf(context, argument(0));
  call.method = stringOf(context, argument(1));
  call.arguments = self.toJSON(argument(2));
  call.callbackInfo = self.toJSON(argument(4));
  Held held;
  for (auto [index, slot] :
       {std::pair{size_t{3}, &held.callback}, std::pair{size_t{5}, &held.completion}}) {
    JSValueRef value = argument(index);
    if (isAbsent(context, value)) continue;
    EXPECT_TRUE(JSValueIsObject(context, value) &&
                JSObjectIsFunction(context, JSValueToObject(context, value, nullptr)))
        << "argument " << index << " of __NimbrelAPI__ is neither a function nor null";
    *slot = JSValueToObject(context, value, nullptr);
    // The collector does not look into held_, so without this protection a function that the
    // script no longer references could be freed before the test answers.
    JSValueProtect(context, *slot);
  }
  call.hasCallback = held.callback != nullptr;
  call.hasCompletion = held.completion != nullptr;
  // The preferences the API file asks for before main are answered here,
  // as a launcher does, and kept apart from the calls tests answer.
  if (call.nameSpace == "preferences" && call.method == "values") {
    // A repeated request replaces the earlier callback, whose protection ends here. The new
    // callback keeps the protection it got above.
    if (self.preferencesCallback_ != nullptr) JSValueUnprotect(context, self.preferencesCallback_);
    self.preferencesCallback_ = held.callback;
    if (held.completion != nullptr) {
      // The completion runs before __NimbrelAPI__ returns to the script. It is not stored, so its
      // protection is dropped right after.
      self.callFunction(held.completion,
                        {self.fromJSON(self.preferencesAnswer_), JSValueMakeNull(context)});
      JSValueUnprotect(context, held.completion);
    }
    return JSValueMakeUndefined(context);
  }
  self.calls_.push_back(std::move(call));
  self.held_.push_back(held);
  return JSValueMakeUndefined(context);
}

void JavaScriptHarness::changePreferences(std::string_view dataJSON) {
  ASSERT_NE(preferencesCallback_, nullptr) << "the API file did not ask for preferences";
  callFunction(preferencesCallback_,
               {fromJSON("\"changed\""), fromJSON(dataJSON), JSValueMakeNull(context_)});
}

void JavaScriptHarness::record(JSValueRef exception) {
  if (exception != nullptr) exceptions_.push_back(stringOf(context_, exception));
}

// Bad JSON in a test is reported as a non-fatal failure and becomes null, so the call in progress
// can finish. The returned value is not protected and is meant for immediate use.
JSValueRef JavaScriptHarness::fromJSON(std::string_view json) {
  JSText text(json);
  JSValueRef value = JSValueMakeFromJSONString(context_, text.get());
  EXPECT_NE(value, nullptr) << "not JSON: " << json;
  return value != nullptr ? value : JSValueMakeNull(context_);
}

// A value without a JSON form, such as a function, gives "undefined". So does one that throws
// while being converted, such as a cyclic object, but then the exception is recorded too.
std::string JavaScriptHarness::toJSON(JSValueRef value) {
  if (JSValueIsUndefined(context_, value)) return "undefined";
  JSValueRef exception = nullptr;
  JSStringRef json = JSValueCreateJSONString(context_, value, 0, &exception);
  record(exception);
  if (json == nullptr) return "undefined";
  std::string text = toStdString(json);
  JSStringRelease(json);
  return text;
}

void JavaScriptHarness::evaluate(std::string_view apiFile, std::string_view entryPoint) {
  // Two scripts with their own source URLs, as the extension host runs them.
  for (const auto& [text, name] :
       {std::pair{apiFile, "file:///api/index.js"}, std::pair{entryPoint, "extension/index.js"}}) {
    JSText source(text);
    JSText url(name);
    JSValueRef exception = nullptr;
    JSEvaluateScript(context_, source.get(), nullptr, url.get(), 1, &exception);
    record(exception);
  }
}

// The text is parsed as a script, so an object literal needs parentheses, or its brace opens a
// block. A throwing expression also returns "undefined"; exceptions() tells the two apart.
std::string JavaScriptHarness::evaluateJSON(std::string_view expression) {
  JSText source(expression);
  JSValueRef exception = nullptr;
  JSValueRef value = JSEvaluateScript(context_, source.get(), nullptr, nullptr, 1, &exception);
  record(exception);
  return value != nullptr ? toJSON(value) : "undefined";
}

void JavaScriptHarness::callFunction(JSObjectRef function, std::vector<JSValueRef> arguments) {
  JSValueRef exception = nullptr;
  JSObjectCallAsFunction(context_, function, nullptr, arguments.size(), arguments.data(),
                         &exception);
  record(exception);
}

void JavaScriptHarness::init(std::string_view environmentJSON) {
  JSObjectRef global = JSContextGetGlobalObject(context_);
  JSText extensionName("NimbrelExtension");
  JSText initName("init");
  JSValueRef exception = nullptr;
  JSValueRef extension = JSObjectGetProperty(context_, global, extensionName.get(), &exception);
  record(exception);
  ASSERT_TRUE(extension && JSValueIsObject(context_, extension)) << "no NimbrelExtension object";
  JSValueRef init = JSObjectGetProperty(context_, JSValueToObject(context_, extension, nullptr),
                                        initName.get(), &exception);
  record(exception);
  ASSERT_TRUE(init && JSValueIsObject(context_, init)) << "no NimbrelExtension.init";
  // A plain call: `this` is the global object, not NimbrelExtension.
  callFunction(JSValueToObject(context_, init, nullptr),
               {fromJSON(environmentJSON), makeFunction(kDone)});
}

// The completion stays held afterwards, so a test can answer the same call twice to see how the
// script copes.
void JavaScriptHarness::answer(std::size_t index, std::string_view responseJSON) {
  ASSERT_LT(index, held_.size());
  ASSERT_NE(held_[index].completion, nullptr);
  callFunction(held_[index].completion, {fromJSON(responseJSON), JSValueMakeNull(context_)});
}

// The error reaches the script as a plain string, not as an Error object.
void JavaScriptHarness::fail(std::size_t index, std::string_view message) {
  ASSERT_LT(index, held_.size());
  ASSERT_NE(held_[index].completion, nullptr);
  JSText text(message);
  callFunction(held_[index].completion,
               {JSValueMakeNull(context_), JSValueMakeString(context_, text.get())});
}

void JavaScriptHarness::event(std::size_t index, std::string_view type, std::string_view dataJSON) {
  ASSERT_LT(index, held_.size());
  ASSERT_NE(held_[index].callback, nullptr);
  JSText text(type);
  callFunction(held_[index].callback, {JSValueMakeString(context_, text.get()), fromJSON(dataJSON),
                                       JSValueMakeNull(context_)});
}

// Only parses, in a context of its own, so nothing runs and no harness is needed. The exception
// belongs to that context and is turned into text before the release.
std::optional<std::string> javaScriptSyntaxError(std::string_view source, std::string_view url) {
  JSGlobalContextRef context = JSGlobalContextCreate(nullptr);
  JSText script(source);
  JSText sourceURL(url);
  JSValueRef exception = nullptr;
  const bool valid = JSCheckScriptSyntax(context, script.get(), sourceURL.get(), 1, &exception);
  std::optional<std::string> error;
  if (!valid) error = exception != nullptr ? stringOf(context, exception) : "syntax error";
  JSGlobalContextRelease(context);
  return error;
}

}  // namespace nimbrel::packaging_test
