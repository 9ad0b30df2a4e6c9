#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbrel::packaging_test {

// A bare JavaScriptCore context standing in for the extension host: it
// installs a recording `__NimbrelAPI__` and a recording control entry
// `__NimbrelService__` (whose calls are recorded as calls of the namespace
// "service", arguments as a JSON array), evaluates the API file and an entry
// point as one script, calls `NimbrelExtension.init` and lets the test answer
// the recorded calls and fire their callbacks. Values cross as JSON text.
// Pending promise jobs run whenever an outermost call into the context
// returns, as in the service. One thread; not copyable.
class JavaScriptHarness {
 public:
  // One call of `__NimbrelAPI__`.
  struct APICall {
    std::string nameSpace;
    std::string method;
    std::string arguments;     // JSON
    std::string callbackInfo;  // JSON
    bool hasCallback = false;
    bool hasCompletion = false;
  };
  // One call of the `done` function handed to `init`.
  struct Outcome {
    std::optional<std::string> error;  // the string conversion of a non-null error
  };

  JavaScriptHarness();
  ~JavaScriptHarness();
  JavaScriptHarness(const JavaScriptHarness&) = delete;
  JavaScriptHarness& operator=(const JavaScriptHarness&) = delete;

  // Evaluates `apiFile` (source URL "file:///api/index.js"), then
  // `entryPoint` ("extension/index.js"), as two scripts of the context, the
  // way the service does. Exceptions land in `exceptions()`.
  void evaluate(std::string_view apiFile, std::string_view entryPoint);
  // Calls `NimbrelExtension.init(environment, done)` as a plain function.
  void init(std::string_view environmentJSON = R"({"nimbrelVersion":"2.0.0"})");
  // Evaluates an expression and returns its JSON text ("undefined" for undefined).
  std::string evaluateJSON(std::string_view expression);

  // Answers call `index` through its completion: (response, null) or (null, error).
  void answer(std::size_t index, std::string_view responseJSON);
  void fail(std::size_t index, std::string_view message);
  // Fires the callback of call `index`: (type, data, null).
  void event(std::size_t index, std::string_view type, std::string_view dataJSON);

  // What "preferences"/"values", which the API file sends before main, is
  // answered with ({"values":{}} unless set before `init`); that call is
  // answered at once and not among `calls()`.
  void setPreferencesAnswer(std::string json) { preferencesAnswer_ = std::move(json); }
  // Fires the callback of that call: ("changed", data, null).
  void changePreferences(std::string_view dataJSON);

  const std::vector<APICall>& calls() const { return calls_; }
  const std::vector<Outcome>& outcomes() const { return outcomes_; }
  const std::vector<std::string>& exceptions() const { return exceptions_; }

 private:
  struct Native;
  struct Held {
    JSObjectRef callback = nullptr;
    JSObjectRef completion = nullptr;
  };

  static JSValueRef callNative(JSContextRef context, JSObjectRef function, JSObjectRef thisObject,
                               size_t count, const JSValueRef arguments[], JSValueRef* exception);
  JSObjectRef makeFunction(int kind);
  void callFunction(JSObjectRef function, std::vector<JSValueRef> arguments);
  void record(JSValueRef exception);
  JSValueRef fromJSON(std::string_view json);
  std::string toJSON(JSValueRef value);

  JSGlobalContextRef context_;
  JSClassRef nativeClass_;
  std::vector<std::unique_ptr<Native>> natives_;
  std::vector<APICall> calls_;
  std::vector<Held> held_;
  std::vector<Outcome> outcomes_;
  std::string preferencesAnswer_ = R"({"values":{}})";
  JSObjectRef preferencesCallback_ = nullptr;
  std::vector<std::string> exceptions_;
};

// Whether `source` parses as a script; the syntax error's text otherwise.
std::optional<std::string> javaScriptSyntaxError(std::string_view source, std::string_view url);

}  // namespace nimbrel::packaging_test
