#pragma once

#include <optional>
#include <string>

#include "Errors/ErrorChainID.h"
#include "Foundation/Error.h"
#include "Foundation/Value.h"
#include "Logging/CallSite.h"

namespace nimbrel {

// The error the kit and the extension host pass around: a message, an
// underlying error, or both; where it was made; and the identifier of the
// chain of wrapped errors it belongs to. An immutable value, safe to copy and
// share between threads; it converts to `Error` (and a failed `Result`)
// implicitly.
//
// As an `ErrorProtocol`: domain "NimbrelError", code 0, `description()` and
// `debugDescription()` the indented chain text, `localizedDescription()` the
// `errorDescription()`, no failure reason.
class NimbrelError final : public ErrorProtocol {
 public:
  using ChainID = ErrorChainID;

  // What the error holds: a message only, an error only, or both.
  class Underlying {
   public:
    enum class Case { justMessage, justError, both };

    static Underlying justMessage(std::string message) {
      return Underlying(Case::justMessage, std::move(message), std::nullopt);
    }
    static Underlying justError(Error error) {
      return Underlying(Case::justError, {}, std::move(error));
    }
    static Underlying both(std::string message, Error error) {
      return Underlying(Case::both, std::move(message), std::move(error));
    }

    Case kind() const { return case_; }
    // The message of justMessage and both; null for justError.
    const std::string* message() const { return case_ == Case::justError ? nullptr : &message_; }
    // The underlying error of justError and both; null for justMessage.
    const Error* error() const { return error_ ? &*error_ : nullptr; }

   private:
    Underlying(Case kind, std::string message, std::optional<Error> error)
        : case_(kind), message_(std::move(message)), error_(std::move(error)) {}

    Case case_;
    std::string message_;
    std::optional<Error> error_;
  };

  // A message-only error located at `site`, starting a new chain.
  explicit NimbrelError(std::string message, CallSite site = CallSite::current());
  // The general constructor behind the message constructor and
  // `nimbrelError(...)`: computes the location from `site`, and the chain
  // identifier: the underlying NimbrelError's when there is one, else new.
  NimbrelError(Underlying underlying, CallSite site);

  const Underlying& underlying() const { return underlying_; }
  // "<file name with extension>:<line> <function>".
  const std::string& location() const { return location_; }
  const ChainID& chainID() const { return chainID_; }

  // The message, or for justError the underlying error's localized description.
  std::string errorDescription() const;
  // Absent for justMessage; a wrapped NimbrelError's own suggestion; else the
  // underlying error's failure reason and recovery suggestion, each when
  // present, on separate lines (an empty text when it has neither).
  std::optional<std::string> recoverySuggestion() const override;
  std::optional<std::string> helpAnchor() const { return std::nullopt; }

  // The chain as indented text: each message (with " Underlying error:" when
  // an error follows it) and then the next level one tab further in; a
  // foreign error contributes its `errorDebugDescription()` when it provides
  // one, else its `debugDescription()`, split into non-empty lines.
  std::string debugDescription() const override { return debugText(0); }

  // The report form: "location", "chainID", "localizedDescription",
  // "errorDescription", "recoverySuggestion" ("-" when absent) and
  // "underlying" (a dictionary, nested serialised forms for wrapped
  // NimbrelErrors). Only the texts inside "underlying" have the login name
  // redacted.
  Dictionary serialized() const;

  // The first error of type W found walking down the chain (through wrapped
  // NimbrelErrors), or null. The pointer lives as long as this error.
  template <class W>
  const W* underlyingAs() const {
    for (const NimbrelError* current = this; current != nullptr;) {
      const Error* next = current->underlying_.error();
      if (next == nullptr) return nullptr;
      if (const W* found = next->as<W>()) return found;
      current = next->as<NimbrelError>();
    }
    return nullptr;
  }
  template <class W>
  bool underlyingIs() const {
    return underlyingAs<W>() != nullptr;
  }

  std::string domain() const override { return "NimbrelError"; }
  std::string description() const override { return debugDescription(); }
  std::string localizedDescription() const override { return errorDescription(); }

 private:
  std::string debugText(std::size_t depth) const;

  Underlying underlying_;
  std::string location_;
  ChainID chainID_;
};

// Wraps any error in a new NimbrelError located at `site`: both(message,
// error) when a message is given and `error` is not an internet-connection
// error, else justError(error) (the message is dropped). The chain identifier
// is the wrapped NimbrelError's, or new for any other error.
NimbrelError nimbrelError(const Error& error, std::optional<std::string> message = std::nullopt,
                          CallSite site = CallSite::current());

// Whether `error` means the network is unreachable. A NimbrelError walks its
// chain: the first underlying error whose code is -1005, -1009, -1001 or -1004
// answers true; a message-only level or a foreign error with another code
// answers false. Any other error answers true only for code -1009.
bool isInternetConnectionError(const Error& error);
bool isInternetConnectionError(const NimbrelError& error);

// The error's localized description followed by the reasons under it: for
// a NimbrelError made of a message and an underlying error, ": " and that
// error's localized description (unless the text holds it already), on
// down the chain. What a failure carries where only text crosses (the link,
// the JavaScript boundary), so "Cannot open x" keeps the system's reason.
std::string descriptionWithReasons(const Error& error);

}  // namespace nimbrel
