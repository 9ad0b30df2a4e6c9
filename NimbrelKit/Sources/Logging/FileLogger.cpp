#include "Logging/FileLogger.h"

namespace nimbrel {

const Logger& FileLogger::get() const {
  std::call_once(once_, [this] {
    const Logger::Category category =
        categoryForFile_ != nullptr ? categoryForFile_(file_) : fixedCategory_();
    logger_ = new Logger(category, file_, true);  // lives for the process, see the header
  });
  return *logger_;
}

}  // namespace nimbrel
