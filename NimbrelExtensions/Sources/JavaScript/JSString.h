#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace nimbrel::js_detail {

// Owns one reference to a JavaScriptCore string. Strings are immutable and
// reference counted by JavaScriptCore itself, so a JSString may be shared
// between threads and used with any context.
class JSString {
 public:
  // The UTF-16 form of `utf8`. Ill-formed UTF-8 becomes U+FFFD per bad byte
  // and embedded NUL characters are kept, unlike the C-string constructor
  // of the C API.
  explicit JSString(std::string_view utf8);
  // Takes over a reference the caller owns (a Create or Copy result); `string`
  // must not be null.
  static JSString adopt(JSStringRef string);

  JSString(const JSString& other);
  JSString& operator=(const JSString& other);
  JSString(JSString&& other) noexcept;
  JSString& operator=(JSString&& other) noexcept;
  ~JSString();

  JSStringRef get() const { return string_; }

 private:
  struct Adopt {};
  JSString(Adopt, JSStringRef string) : string_(string) {}

  JSStringRef string_ = nullptr;
};

// The UTF-8 form of a JavaScript string. Unpaired surrogates (legal in
// JavaScript) become U+FFFD instead of cutting the text short.
std::string toUTF8(JSStringRef string);

}  // namespace nimbrel::js_detail
