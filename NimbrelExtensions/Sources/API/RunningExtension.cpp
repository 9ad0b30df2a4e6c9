#include "API/RunningExtension.h"

#include <utility>

namespace nimbrel {

std::optional<std::string> RunningExtension::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void RunningExtension::setName(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}

std::vector<PreferenceDeclaration> RunningExtension::preferences() const {
  std::lock_guard lock(mutex_);
  return preferences_;
}

void RunningExtension::setPreferences(std::vector<PreferenceDeclaration> declarations) {
  std::lock_guard lock(mutex_);
  preferences_ = std::move(declarations);
}

}  // namespace nimbrel
