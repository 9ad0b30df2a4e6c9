#include "Errors/NimbrelError.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "Errors/UserNameRedaction.h"
#include "Logging/LogPaths.h"

namespace nimbrel {
namespace {

// The platform's URL-loading codes for connection lost (-1005), not
// connected (-1009), timed out (-1001) and cannot connect to host (-1004).
constexpr std::array<std::int64_t, 4> kNetworkFailureCodes{-1005, -1009, -1001, -1004};

bool isNetworkFailureCode(std::int64_t code) {
  for (const std::int64_t networkCode : kNetworkFailureCodes) {
    if (code == networkCode) return true;
  }
  return false;
}

std::string locationText(const CallSite& site) {
  std::string text(lastPathComponent(site.file));
  text += ':';
  char digits[16];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, site.line).ptr);
  text += ' ';
  text += site.function;
  return text;
}

// Looking one level down is enough, because a wrapped NimbrelError already took its identifier
// from the level below it.
NimbrelError::ChainID chainIDFor(const NimbrelError::Underlying& underlying) {
  if (const Error* error = underlying.error()) {
    if (const auto* wrapped = error->as<NimbrelError>()) return wrapped->chainID();
  }
  return NimbrelError::ChainID::random();
}

// Appends `text` split at line breaks, empty lines dropped, each line after
// the first on a new line starting with `indent`.
void appendIndentedLines(std::string& out, std::string_view text, std::string_view indent) {
  out += indent;
  bool first = true;
  std::size_t start = 0;
  // `<=` admits a final pass at the end of the text, where `substr` is still valid and yields an
  // empty line. "a\r\nb" splits into "a", an empty piece between the two break characters, and
  // "b"; dropping the empty piece makes CRLF count as one break.
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty()) {
      if (!first) {
        out += '\n';
        out += indent;
      }
      out += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

Dictionary serializedForeignError(const Error& error, Dictionary underlying) {
  underlying.set("error", redactedUserName(error.description()));
  underlying.set("localizedDescription", redactedUserName(error.localizedDescription()));
  return underlying;
}

}  // namespace

NimbrelError::NimbrelError(std::string message, CallSite site)
    : NimbrelError(Underlying::justMessage(std::move(message)), site) {}

// `chainIDFor` must read the member, as the parameter has been moved from by then. This relies on
// `underlying_` being declared before `chainID_` in the class.
NimbrelError::NimbrelError(Underlying underlying, CallSite site)
    : underlying_(std::move(underlying)),
      location_(locationText(site)),
      chainID_(chainIDFor(underlying_)) {}

std::string NimbrelError::errorDescription() const {
  if (const std::string* message = underlying_.message()) return *message;
  // Not null here: only justError has no message, and it holds an error.
  return underlying_.error()->localizedDescription();
}

std::optional<std::string> NimbrelError::recoverySuggestion() const {
  const Error* error = underlying_.error();
  if (error == nullptr) return std::nullopt;
  if (const auto* wrapped = error->as<NimbrelError>()) return wrapped->recoverySuggestion();
  std::string text;
  if (auto reason = error->failureReason()) text = std::move(*reason);
  if (auto suggestion = error->recoverySuggestion()) {
    if (!text.empty()) text += '\n';
    text += *suggestion;
  }
  // May be empty but present, so `serialized` writes an empty text for it and "-" only for a
  // message-only end of the chain.
  return text;
}

std::string NimbrelError::debugText(std::size_t depth) const {
  std::string indent(depth, '\t');
  std::string text;
  if (const std::string* message = underlying_.message()) {
    text += indent;
    text += *message;
    if (underlying_.kind() == Underlying::Case::both) text += " Underlying error:\n";
    // Only a level with a message moves the next one inwards; a justError level prints nothing
    // itself and passes its depth on unchanged. Thus both("A", both("B", e)) puts A at no tabs, B
    // at one and e at two.
    indent += '\t';
  }
  const Error* error = underlying_.error();
  if (error == nullptr) return text;
  if (const auto* wrapped = error->as<NimbrelError>()) {
    text += wrapped->debugText(underlying_.message() != nullptr ? depth + 1 : depth);
    return text;
  }
  // The cast is made on the held value, since the optional interface belongs to the concrete error
  // type and not to the `Error` wrapper.
  const auto* custom = dynamic_cast<const CustomErrorDebugDescriptionProviding*>(&error->value());
  appendIndentedLines(
      text, custom != nullptr ? custom->errorDebugDescription() : error->debugDescription(),
      indent);
  return text;
}

Dictionary NimbrelError::serialized() const {
  Dictionary underlying;
  if (const std::string* message = underlying_.message()) {
    underlying.set("message", redactedUserName(*message));
  }
  if (const Error* error = underlying_.error()) {
    if (const auto* wrapped = error->as<NimbrelError>()) {
      underlying.set("nimbrelError", wrapped->serialized());
    } else {
      // The dictionary is passed through so that a message set above stays beside the foreign
      // error's texts.
      underlying = serializedForeignError(*error, std::move(underlying));
    }
  }
  const std::string description = errorDescription();
  return Dictionary{
      {"location", location_},
      {"chainID", chainID_.uuidString()},
      {"localizedDescription", description},
      {"errorDescription", description},
      {"recoverySuggestion", recoverySuggestion().value_or("-")},
      {"underlying", std::move(underlying)},
  };
}

NimbrelError nimbrelError(const Error& error, std::optional<std::string> message, CallSite site) {
  // Dropping the message lets `errorDescription` show the connection error's own text instead of
  // the caller's.
  if (message && !isInternetConnectionError(error)) {
    return NimbrelError(NimbrelError::Underlying::both(std::move(*message), error), site);
  }
  return NimbrelError(NimbrelError::Underlying::justError(error), site);
}

bool isInternetConnectionError(const NimbrelError& error) {
  for (const NimbrelError* current = &error; current != nullptr;) {
    const Error* underlying = current->underlying().error();
    if (underlying == nullptr) return false;
    // Tested before descending, so a foreign error at the end of the chain is still examined. A
    // wrapped NimbrelError has code 0, which is not in the list, so the walk carries on into it.
    if (isNetworkFailureCode(underlying->code())) return true;
    // Null for a foreign error, which ends the loop.
    current = underlying->as<NimbrelError>();
  }
  return false;
}

bool isInternetConnectionError(const Error& error) {
  if (const auto* nimbrel = error.as<NimbrelError>()) return isInternetConnectionError(*nimbrel);
  // Narrower than the chain walk: a bare -1001 answers false, yet the same error wrapped in a
  // NimbrelError answers true.
  return error.code() == -1009;
}

std::string descriptionWithReasons(const Error& error) {
  std::string text = error.localizedDescription();
  for (const Error* current = &error; current != nullptr;) {
    const auto* wrapped = current->as<NimbrelError>();
    if (wrapped == nullptr ||
        wrapped->underlying().kind() != NimbrelError::Underlying::Case::both) {
      break;
    }
    current = wrapped->underlying().error();
    if (current == nullptr) break;
    const std::string reason = current->localizedDescription();
    if (!reason.empty() && text.find(reason) == std::string::npos) text.append(": ").append(reason);
  }
  return text;
}

}  // namespace nimbrel
