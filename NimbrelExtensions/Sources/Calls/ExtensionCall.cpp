#include "Calls/ExtensionCall.h"

#include "Errors/ErrorChainID.h"

namespace nimbrel {

std::string ExtensionCall::newCallbackId() { return ErrorChainID::random().uuidString(); }

std::string ExtensionCall::signature() const {
  std::string text;
  text.append(nameSpace).append(".").append(method).append("(");
  text.append(arguments.description()).append(")");
  return text;
}

std::string ExtensionCall::signature(std::size_t limit) const {
  std::string text = signature();
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  // Never in the middle of a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text.append("…");
  return text;
}

}  // namespace nimbrel
