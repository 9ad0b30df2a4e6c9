#include "Calls/ExtensionCall.h"

#include <string_view>
#include <utility>

#include "Errors/ErrorChainID.h"
#include "Foundation/UTF8.h"
#include "Foundation/ValueDescription.h"

namespace nimbrel {

std::string ExtensionCall::newCallbackId() { return ErrorChainID::random().uuidString(); }

namespace {

bool isSecretKey(std::string_view key) {
  static constexpr std::string_view secrets[] = {"authorization", "proxy-authorization", "cookie",
                                                 "password"};
  for (std::string_view secret : secrets) {
    if (key.size() != secret.size()) continue;
    bool same = true;
    for (std::size_t at = 0; at < key.size() && same; ++at) {
      const char c =
          key[at] >= 'A' && key[at] <= 'Z' ? static_cast<char>(key[at] - 'A' + 'a') : key[at];
      same = c == secret[at];
    }
    if (same) return true;
  }
  return false;
}

// Shows "<redacted>" for what may be a secret: the values under secret keys
// at any depth and a request's top-level "body"; then asks `next`, if any.
class SecretFilter final : public DescriptionFilter {
 public:
  explicit SecretFilter(const DescriptionFilter* next) : next_(next) {}

  std::optional<Value> shownValue(std::string_view key, const Value& value,
                                  std::size_t depth) const override {
    if (isSecretKey(key) || (depth == 0 && key == "body")) return Value("<redacted>");
    return next_ != nullptr ? next_->shownValue(key, value, depth) : std::nullopt;
  }

 private:
  const DescriptionFilter* next_;
};

}  // namespace

void ExtensionCall::writeSignature(DescriptionWriter& writer,
                                   const DescriptionFilter* shownArguments) const {
  const SecretFilter filter(shownArguments);
  writer.append(nameSpace);
  writer.append(".");
  writer.append(method);
  writer.append("(");
  writer.appendDescription(arguments, &filter);
  writer.append(")");
}

std::string ExtensionCall::signature() const {
  DescriptionWriter writer(std::string::npos, false);
  writeSignature(writer);
  return writer.takeKept();
}

std::string ExtensionCall::signature(std::size_t limit) const {
  // One byte past the limit tells whether the text is longer, and whether
  // the cut falls inside a character.
  DescriptionWriter writer(limit + 1, false);
  writeSignature(writer);
  std::string text = writer.takeKept();
  if (text.size() <= limit) return text;
  text.resize(utf8CutLength(text, limit));
  text.append("…");
  return text;
}

}  // namespace nimbrel
