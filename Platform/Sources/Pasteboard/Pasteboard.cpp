/*
 * Keeps the items in memory and mirrors them to the desktop clipboard. Writers change `items_`
 * under `mutex_` and then call `mirrorLocked`, which reduces the items to one content and
 * publishes it unless it equals `published_`. Publishing happens with the lock held, so readers on
 * other threads wait for it too.
 */
#include "Pasteboard/Pasteboard.h"

#include <algorithm>
#include <utility>

namespace nimbrel {

Pasteboard::Pasteboard(std::unique_ptr<DesktopClipboard> desktop,
                       std::optional<std::string> desktopProblem)
    : desktop_(std::move(desktop)), desktopProblem_(std::move(desktopProblem)) {}

Pasteboard::~Pasteboard() = default;

Pasteboard& Pasteboard::general() {
  // Never destroyed: other threads may still copy while the process exits.
  static Pasteboard* const pasteboard = [] {
    auto desktop = systemDesktopClipboard();
    if (desktop) return new Pasteboard(std::move(*desktop));
    // Without a desktop clipboard the pasteboard still works within the process, and the reason is
    // kept for callers.
    return new Pasteboard(nullptr, desktop.error().localizedDescription());
  }();
  return *pasteboard;
}

// Nothing is published here, so the desktop keeps its content until a later write.
std::int64_t Pasteboard::clearContents() {
  std::lock_guard lock(mutex_);
  items_.clear();
  // The next write is published even when it repeats the last one: another
  // program may own the desktop clipboard by then.
  published_.reset();
  return ++changeCount_;
}

void Pasteboard::writeItems(std::vector<PasteboardItem> items) {
  std::lock_guard lock(mutex_);
  for (auto& item : items) items_.push_back(std::move(item));
  mirrorLocked();
}

void Pasteboard::setData(Data bytes, std::string_view type) {
  std::lock_guard lock(mutex_);
  if (items_.empty()) items_.emplace_back();
  items_.front().setData(type, std::move(bytes));
  mirrorLocked();
}

void Pasteboard::setString(std::string_view text, std::string_view type) {
  // Takes no lock itself: `setData` locks `mutex_`, which is not recursive.
  setData(Data(text.begin(), text.end()), type);
}

std::vector<PasteboardItem> Pasteboard::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::vector<PasteboardType> Pasteboard::types() const {
  std::lock_guard lock(mutex_);
  std::vector<PasteboardType> types;
  for (const auto& item : items_) {
    for (auto& type : item.types()) {
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
  }
  return types;
}

std::optional<std::string> Pasteboard::string(std::string_view type) const {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  return items_.front().string(type);
}

std::int64_t Pasteboard::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

std::optional<std::string> Pasteboard::desktopClipboardName() const {
  std::lock_guard lock(mutex_);
  if (!desktop_) return std::nullopt;
  return desktop_->name();
}

std::optional<std::string> Pasteboard::desktopProblem() const {
  std::lock_guard lock(mutex_);
  return desktopProblem_;
}

std::optional<Error> Pasteboard::lastMirrorError() const {
  std::lock_guard lock(mutex_);
  return lastMirrorError_;
}

// The caller must hold `mutex_`.
void Pasteboard::mirrorLocked() {
  if (!desktop_) return;
  auto content = clipboardContent(items_);
  // Adding text beside an already published PNG yields the same PNG content, so no tool is
  // started. Items with no desktop form leave the last published content and error as they were.
  if (!content || content == published_) return;
  auto published = desktop_->publish(*content);
  if (published) {
    published_ = std::move(content);
    lastMirrorError_.reset();
  } else {
    // Forgetting the last success allows a retry: if A was published and B failed, setting A again
    // is published rather than taken for a repeat.
    published_.reset();
    lastMirrorError_ = published.error();
  }
}

}  // namespace nimbrel
