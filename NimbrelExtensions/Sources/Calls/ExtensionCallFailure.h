#pragma once

#include <string>

#include "Foundation/Error.h"

namespace nimbrel {

// How the host app's answer to an extension call reads when it is not a
// success (domain "ExtensionCall"): a failure with its text (the error
// value when it is a string, else the empty string), or no answer at all
// (neither response nor error). Made where the link's answer is read; the
// service turns it into the extension's failure text.
class ExtensionCallFailure final : public ErrorProtocol {
 public:
  enum Code : std::int64_t { failed = 1, unanswered = 2 };

  static ExtensionCallFailure failure(std::string text) {
    return ExtensionCallFailure(failed, std::move(text));
  }
  static ExtensionCallFailure noAnswer() {
    return ExtensionCallFailure(unanswered, "API Error (nil response and error)");
  }

  Code failureCode() const { return code_; }
  std::string domain() const override { return "ExtensionCall"; }
  std::int64_t code() const override { return code_; }
  // The failure text as the host app sent it.
  std::string description() const override { return text_; }

 private:
  ExtensionCallFailure(Code code, std::string text) : code_(code), text_(std::move(text)) {}

  Code code_;
  std::string text_;
};

}  // namespace nimbrel
