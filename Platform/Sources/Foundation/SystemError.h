#pragma once

#include <string>
#include <string_view>

#include "Foundation/Error.h"

namespace nimbrel {

// A failed system call: the errno value, the name of the operation and,
// where there is one, the path or object it acted on. The only place system
// errors are made from errno, so their texts are uniform.
class SystemError final : public ErrorProtocol {
 public:
  // Captures `errnoValue` (usually `errno` right after the failing call).
  SystemError(int errnoValue, std::string operation, std::string subject = {});

  // Shorthand that reads `errno` itself; call it before anything else can
  // change errno.
  static SystemError fromErrno(std::string operation, std::string subject = {});

  int errnoValue() const { return errno_; }
  const std::string& operation() const { return operation_; }
  const std::string& subject() const { return subject_; }

  std::string domain() const override { return "POSIX"; }
  std::int64_t code() const override { return errno_; }
  // "<operation> <subject>: <strerror> (errno <n>)"
  std::string description() const override;
  std::string localizedDescription() const override;

 private:
  int errno_;
  std::string operation_;
  std::string subject_;
};

// The project's network failures, with the codes the rest of the system
// recognises as "the network is unreachable".
class URLError final : public ErrorProtocol {
 public:
  enum Code : std::int64_t {
    unknown = -1,
    cancelled = -999,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    httpTooManyRedirects = -1007,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
  };

  explicit URLError(Code code, std::string message = {});

  std::string domain() const override { return "URLError"; }
  std::int64_t code() const override { return code_; }
  std::string description() const override;
  std::string localizedDescription() const override;

 private:
  Code code_;
  std::string message_;
};

}  // namespace nimbrel
