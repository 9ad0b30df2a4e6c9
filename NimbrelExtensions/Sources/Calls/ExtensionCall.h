#pragma once

#include <cstddef>
#include <string>

#include "Foundation/Value.h"
#include "Foundation/ValueDescription.h"

namespace nimbrel {

// One call an extension makes through `__NimbrelAPI__`: made once, where the
// JavaScript engine receives it, and carried unchanged through the service,
// over the link (as `dispatchMessage`'s parameters) and to the host app's
// namespace handler. A plain value; safe to move between threads.
struct ExtensionCall {
  std::string nameSpace;
  std::string method;
  Dictionary arguments;
  // The id later `callback` messages of this call carry: a fresh random
  // UUID in upper-case canonical text (`newCallbackId`).
  std::string callbackId;
  // Which later events the extension wants (for example {"filter": true}).
  Dictionary callbackInfo;

  // A fresh callback id. Any thread.
  static std::string newCallbackId();

  // The call's text in records and failure texts: namespace, ".", method,
  // "(", the arguments' textual form, ")", for example `N.M(["count": 3])`
  // or `N.M([:])`. What may be a secret never shows: the values under keys
  // named Authorization, Proxy-Authorization, Cookie or password (any case,
  // at any depth) and a request's top-level "body" read "<redacted>". Costs as much as the
  // arguments are long: build it only for a record that will be written, or a failure.
  std::string signature() const;
  // The signature cut to at most `limit` bytes (never inside a character)
  // with "…" appended when it was longer: what a long-lived entry keeps.
  // Costs as much as the kept text, however long the arguments.
  std::string signature(std::size_t limit) const;
  // Writes the signature into `writer`, which keeps as much of it as its
  // caller needs; `shownArguments`, when given, is asked for the values shown in
  // place of the arguments' entries after the secrets' "<redacted>".
  void writeSignature(DescriptionWriter& writer,
                      const DescriptionFilter* shownArguments = nullptr) const;

  bool operator==(const ExtensionCall&) const = default;
};

}  // namespace nimbrel
