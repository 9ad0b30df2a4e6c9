#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

namespace nimbrel {

// Chooses values that a description shows in place of dictionary entries:
// for texts that must not carry some of them (secrets, the user's own data).
class DescriptionFilter {
 public:
  virtual ~DescriptionFilter() = default;

  // The value shown for the entry `key` (holding `value`) of a dictionary
  // `depth` containers inside the described one (0: the described
  // dictionary's own entries), or nothing to show `value` itself. A value
  // shown in its place is written as it is, not filtered again.
  virtual std::optional<Value> shownValue(std::string_view key, const Value& value,
                                          std::size_t depth) const = 0;
};

// Writes the textual form of values (that of `Value::description()`) of
// which only the first `keep` bytes are kept, so the text of a large value
// is never made whole only to be cut. With `countsWhole` the size of the
// whole text is counted too (every value is walked); without it the writer
// stops walking once the text is longer than `keep`. Not thread-safe.
class DescriptionWriter {
 public:
  DescriptionWriter(std::size_t keep, bool countsWhole) : keep_(keep), countsWhole_(countsWhole) {}

  // Appends `text` as it is.
  void append(std::string_view text);
  // Appends the description of `value` (a string bare at the top level, as
  // `Value::description()` writes it), of a dictionary or of an array, with
  // `filter`'s values in place of the entries it chooses.
  void appendDescription(const Value& value, const DescriptionFilter* filter = nullptr);
  void appendDescription(const Dictionary& dictionary, const DescriptionFilter* filter = nullptr);
  void appendDescription(const Value::Array& array, const DescriptionFilter* filter = nullptr);

  // The first bytes of the text, at most `keep` of them (the cut may fall
  // inside a character).
  const std::string& kept() const { return kept_; }
  std::string takeKept() { return std::move(kept_); }
  // The size of the whole text in bytes. Without `countsWhole` it is exact
  // only up to `keep`: past it, the text is only known to be longer.
  std::size_t size() const { return size_; }
  bool isLongerThanKept() const { return size_ > keep_; }

 private:
  friend class DescriptionSink;

  std::string kept_;
  std::size_t size_ = 0;
  std::size_t keep_;
  bool countsWhole_;
};

}  // namespace nimbrel
