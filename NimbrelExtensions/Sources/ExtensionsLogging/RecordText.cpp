/*
 * Turns outside texts, values and calls into bounded text for log records. Values and calls are
 * described into a writer that keeps only the start but counts the whole, and `recordText` then
 * cuts that start and appends the full size. For calls, a filter replaces the user's own data
 * while the description is being written, so it never reaches the kept text.
 */
#include "ExtensionsLogging/RecordText.h"

#include <utility>

#include "Calls/ExtensionCall.h"
#include "Foundation/UTF8.h"
#include "Foundation/ValueDescription.h"

namespace nimbrel {

std::string recordText(std::string_view text) { return recordText(text, text.size()); }

// When `wholeSize` is within the limit, `start` must be the whole text, as it is returned
// unchanged. A 3000-byte ASCII text becomes its first 1024 bytes followed by "… (3000 bytes)".
std::string recordText(std::string_view start, std::size_t wholeSize) {
  if (wholeSize <= kRecordTextLimit) return std::string(start);
  const std::size_t end = utf8CutLength(start, kRecordTextLimit);
  const std::string size = std::to_string(wholeSize);
  constexpr std::string_view kOpen = "… (";
  constexpr std::string_view kClose = " bytes)";
  std::string cut;
  // The suffix comes on top of the limit: for 3000 bytes it adds 5 + 4 + 7 = 16, as "…" takes
  // three bytes in UTF-8.
  cut.reserve(end + kOpen.size() + size.size() + kClose.size());
  cut.append(start.data(), end);
  cut.append(kOpen);
  cut.append(size);
  cut.append(kClose);
  return cut;
}

namespace {

template <class Described>
std::string describedRecordText(const Described& described) {
  DescriptionWriter writer(kRecordTextLimit + 1, true);
  writer.appendDescription(described);
  return recordText(writer.kept(), writer.size());
}

}  // namespace

std::string recordDescription(const Value& value) { return describedRecordText(value); }
std::string recordDescription(const Dictionary& dictionary) {
  return describedRecordText(dictionary);
}
std::string recordDescription(const Value::Array& array) { return describedRecordText(array); }

bool holdsUserData(std::string_view nameSpace, std::string_view key) {
  if (nameSpace == "clipboard") return true;
  return nameSpace == "preferences" && (key == "value" || key == "values");
}

namespace {

// Shows the arguments of a call that hold the user's own data as their size.
class UserDataFilter final : public DescriptionFilter {
 public:
  explicit UserDataFilter(std::string_view nameSpace) : nameSpace_(nameSpace) {}

  std::optional<Value> shownValue(std::string_view key, const Value& value,
                                  std::size_t depth) const override {
    // Top-level entries are enough, since replacing one hides everything nested in it.
    if (depth != 0 || !holdsUserData(nameSpace_, key)) return std::nullopt;
    // A string counts its own bytes, so "hello" shows as "<5 bytes>"; other values count the bytes
    // of their description.
    const std::size_t size =
        value.stringValue() != nullptr ? value.stringValue()->size() : value.description().size();
    std::string placeholder("<");
    placeholder.append(std::to_string(size)).append(" bytes>");
    return Value(std::move(placeholder));
  }

 private:
  // A view into the call's namespace, so the filter must not outlive the call.
  std::string_view nameSpace_;
};

}  // namespace

std::string callRecord(const ExtensionCall& call) {
  const UserDataFilter userData(call.nameSpace);
  // The whole size is counted for the record; only what it shows is made.
  DescriptionWriter writer(kRecordTextLimit + 1, true);
  // `writeSignature` asks its secret filter first, so a "password" argument of a clipboard call
  // reads "<redacted>" rather than its size.
  call.writeSignature(writer, &userData);
  return recordText(writer.kept(), writer.size());
}

}  // namespace nimbrel
