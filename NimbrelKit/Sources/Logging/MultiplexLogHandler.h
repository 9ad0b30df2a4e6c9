#pragma once

#include <memory>
#include <vector>

#include "Logging/LogHandler.h"

namespace nimbrel {

// Hands every record to each of its handlers in order, with the same
// arguments; each handler filters for itself. An empty list drops
// everything. Immutable; the handlers are shared with whoever else holds
// them and must not be null.
class MultiplexLogHandler final : public LogHandler {
 public:
  explicit MultiplexLogHandler(std::vector<std::shared_ptr<const LogHandler>> handlers);

  const std::vector<std::shared_ptr<const LogHandler>>& handlers() const { return handlers_; }

  void log(Logger::Level level, const Logger::Message& message,
           const std::optional<Logger::Metadata>& metadata, std::string_view file,
           std::string_view function, std::uint32_t line) const override;
  // True when any of its handlers writes `level`.
  bool writes(Logger::Level level) const override;

 private:
  std::vector<std::shared_ptr<const LogHandler>> handlers_;
};

}  // namespace nimbrel
