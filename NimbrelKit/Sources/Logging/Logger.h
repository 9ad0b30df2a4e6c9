#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Foundation/Error.h"
#include "Logging/CallSite.h"
#include "Logging/PrintfFormat.h"

namespace nimbrel {

class LogHandler;

// The logging facade every component uses. A Logger is a cheap value holding
// one immutable `LogHandler`, chosen at construction by `LoggingSystem`'s
// factory; copies share that handler. Loggers may be used from any thread at
// once. The logger filters nothing: each call evaluates its message and
// metadata and hands the record to the handler, which decides.
//
// Every logging call takes the caller's `CallSite` as its last parameter,
// defaulting to the call site itself; file, function and line reach the
// handler unchanged.
class Logger {
 public:
  // Severity, ordered by raw value: debug < info < warning < error. Compare
  // with the built-in operators; the texts come from `description`.
  enum class Level : std::uint8_t { debug = 0, info = 1, warning = 2, error = 3 };

  static constexpr std::array<Level, 4> allLevels{Level::debug, Level::info, Level::warning,
                                                  Level::error};

  // The level with `rawValue` 0 to 3; nothing for any other value.
  static constexpr std::optional<Level> levelFromRawValue(std::int64_t rawValue) {
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<Level>(rawValue);
  }
  static constexpr std::int64_t rawValue(Level level) { return static_cast<std::int64_t>(level); }

  // A named group of records, printed as its emoji then its label.
  struct Category {
    std::string label;
    std::string emoji;

    // "Navigation", 🧭.
    static Category navigation();
    // "User Interaction", 👆.
    static Category userInteraction();
    // The package of a source path (`packageName`), "Unknown package" when the
    // path has none; 📦.
    static Category package(std::string_view file = __builtin_FILE());
    // The last component of a source path, extension kept; 🗒.
    static Category file(std::string_view file = __builtin_FILE());

    bool operator==(const Category&) const = default;
  };

  // The text of a record. Implicit from any string so a literal is a message.
  struct Message {
    std::string value;

    Message(std::string text) : value(std::move(text)) {}  // NOLINT(google-explicit-constructor)
    Message(std::string_view text) : value(text) {}        // NOLINT(google-explicit-constructor)
    Message(const char* text) : value(text) {}             // NOLINT(google-explicit-constructor)

    const std::string& description() const { return value; }
    bool operator==(const Message&) const = default;
  };

  // A metadata value, public (shown) or private (always shown as
  // "<redacted>"; no handler ever writes its text). A plain string converts
  // to a private value: only an explicit `publicValue` is shown.
  class MetadataValue {
   public:
    MetadataValue(std::string text) : text_(std::move(text)) {}  // NOLINT
    MetadataValue(std::string_view text) : text_(text) {}        // NOLINT
    MetadataValue(const char* text) : text_(text) {}             // NOLINT

    static MetadataValue publicValue(std::string text) {
      MetadataValue value(std::move(text));
      value.public_ = true;
      return value;
    }
    static MetadataValue privateValue(std::string text) { return MetadataValue(std::move(text)); }

    bool isPublic() const { return public_; }
    // The text of a public value, "<redacted>" for a private one.
    std::string_view description() const {
      return public_ ? std::string_view(text_) : std::string_view("<redacted>");
    }
    bool operator==(const MetadataValue&) const = default;

   private:
    std::string text_;
    bool public_ = false;
  };

  // Key-value details of a record, kept sorted by key (byte order). A record
  // carries an optional Metadata: absent prints nothing, empty prints "{  }".
  using Metadata = std::map<std::string, MetadataValue, std::less<>>;

  // Asks `LoggingSystem::factory()` for the handler of (category, file,
  // isEnabled) and keeps it for the life of this value (and its copies).
  explicit Logger(const Category& category, std::string_view file = __builtin_FILE(),
                  bool isEnabled = true);
  // A logger writing to `handler`, bypassing the factory (tests, fan-out).
  // `handler` must not be null.
  explicit Logger(std::shared_ptr<const LogHandler> handler);

  const LogHandler& handler() const { return *handler_; }
  const std::shared_ptr<const LogHandler>& sharedHandler() const { return handler_; }

  // Hands one record to the handler.
  void log(Level level, const Message& message, const std::optional<Metadata>& metadata = {},
           CallSite site = CallSite::current()) const;

  // Level shortcuts with the caller's metadata (absent by default).
  void debug(const Message& message, const std::optional<Metadata>& metadata = {},
             CallSite site = CallSite::current()) const {
    log(Level::debug, message, metadata, site);
  }
  void info(const Message& message, const std::optional<Metadata>& metadata = {},
            CallSite site = CallSite::current()) const {
    log(Level::info, message, metadata, site);
  }
  void warning(const Message& message, const std::optional<Metadata>& metadata = {},
               CallSite site = CallSite::current()) const {
    log(Level::warning, message, metadata, site);
  }
  void error(const Message& message, const std::optional<Metadata>& metadata = {},
             CallSite site = CallSite::current()) const {
    log(Level::error, message, metadata, site);
  }

  // Shortcuts with an error: the metadata is one public entry "error" holding
  // the error's description (for a NimbrelError, its debug text).
  void debug(const Message& message, const Error& error,
             CallSite site = CallSite::current()) const {
    log(Level::debug, message, errorMetadata(error), site);
  }
  void info(const Message& message, const Error& error, CallSite site = CallSite::current()) const {
    log(Level::info, message, errorMetadata(error), site);
  }
  void warning(const Message& message, const Error& error,
               CallSite site = CallSite::current()) const {
    log(Level::warning, message, errorMetadata(error), site);
  }
  void error(const Message& message, const Error& error,
             CallSite site = CallSite::current()) const {
    log(Level::error, message, errorMetadata(error), site);
  }
  // Logs `error` at error level: its localized description as the message
  // and its description under "error" (the whole chain for a NimbrelError).
  void error(const Error& error, CallSite site = CallSite::current()) const {
    log(Level::error, Message(error.localizedDescription()), errorMetadata(error), site);
  }

  // printf-style shortcuts without metadata. The format must be a constant
  // text and is checked against the arguments at compile time (see
  // PrintfFormat.h); outside text goes in as an argument, never as the format.
  template <class... Args>
  void debugf(CheckedFormat<Args...> format, const Args&... args) const {
    log(Level::debug, Message(format.fill(args...)), std::nullopt, format.site());
  }
  template <class... Args>
  void infof(CheckedFormat<Args...> format, const Args&... args) const {
    log(Level::info, Message(format.fill(args...)), std::nullopt, format.site());
  }
  template <class... Args>
  void warningf(CheckedFormat<Args...> format, const Args&... args) const {
    log(Level::warning, Message(format.fill(args...)), std::nullopt, format.site());
  }
  template <class... Args>
  void errorf(CheckedFormat<Args...> format, const Args&... args) const {
    log(Level::error, Message(format.fill(args...)), std::nullopt, format.site());
  }

  // Runs `block` once and returns what it returns (a failed Result passes
  // through unchanged). Nothing is timed or logged; `message` is never used,
  // so it may be a callable that is then never called. The unified-log
  // measure is the one that times.
  template <class MessageExpression, class Block>
  decltype(auto) measure(MessageExpression&& /*message*/, double /*threshold*/, Block&& block,
                         CallSite /*site*/ = CallSite::current()) const {
    return std::forward<Block>(block)();
  }
  // Returns a finishing callback that does nothing; `message` is never used.
  template <class MessageExpression>
  std::function<void()> measureAsync(MessageExpression&& /*message*/, double /*threshold*/,
                                     bool /*inMilliseconds*/ = false,
                                     CallSite /*site*/ = CallSite::current()) const {
    return [] {};
  }

 private:
  static Metadata errorMetadata(const Error& error);

  std::shared_ptr<const LogHandler> handler_;
};

// The level's label in the column chosen once per process by the
// "nimbrelUseShortLogLevels" setting (read on the first call, then cached).
std::string_view description(Logger::Level level);
// The level's label: "Debug", "Info", "⚠️ Warning", "🔥 Error", or in the
// short column "D", "I", "⚠️", "🔥".
std::string_view description(Logger::Level level, bool useShortLogLevels);

// The metadata text shared by all handlers: entries by key ascending, each
// "key: value" (private values as "<redacted>"), joined with ", " between
// "{ " and " }"; an empty dictionary gives "{  }".
std::string metadataText(const Logger::Metadata& metadata);
// Appends the same text to `out`.
void appendMetadataText(std::string& out, const Logger::Metadata& metadata);

}  // namespace nimbrel
