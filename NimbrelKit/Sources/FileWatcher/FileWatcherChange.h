#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace nimbrel {

// The flags of one file event as a set of option bits. Every bit of the
// event's flags is kept, also those without a name below (must-scan,
// kernel-dropped, history-done, ...). A plain value.
struct FileWatcherChange {
  std::int64_t rawValue = 0;

  constexpr FileWatcherChange() = default;
  constexpr explicit FileWatcherChange(std::int64_t raw) : rawValue(raw) {}
  // The union of `members`.
  constexpr FileWatcherChange(std::initializer_list<FileWatcherChange> members) {
    for (const auto& member : members) rawValue |= member.rawValue;
  }
  // All 32 bits of an event's flags, unchanged.
  static constexpr FileWatcherChange fromEventFlags(std::uint32_t eventFlags) {
    return FileWatcherChange(static_cast<std::int64_t>(eventFlags));
  }

  static const FileWatcherChange created;
  static const FileWatcherChange removed;
  static const FileWatcherChange inodeMetaModified;
  static const FileWatcherChange renamed;
  static const FileWatcherChange modified;
  static const FileWatcherChange finderInfoModified;
  static const FileWatcherChange changeOwner;
  static const FileWatcherChange xattrsModified;
  static const FileWatcherChange isFile;
  static const FileWatcherChange isDirectory;
  static const FileWatcherChange isSymlink;
  static const FileWatcherChange isHardlink;
  static const FileWatcherChange isLastHardlink;

  constexpr bool isEmpty() const { return rawValue == 0; }
  // True when every bit of `other` is set here.
  constexpr bool contains(FileWatcherChange other) const {
    return (rawValue & other.rawValue) == other.rawValue;
  }
  constexpr bool isSubsetOf(FileWatcherChange other) const { return other.contains(*this); }
  constexpr bool isSupersetOf(FileWatcherChange other) const { return contains(other); }
  constexpr void insert(FileWatcherChange other) { rawValue |= other.rawValue; }
  constexpr void remove(FileWatcherChange other) { rawValue &= ~other.rawValue; }

  // The names of the named members that are set, in a fixed order, joined
  // with ", "; bits without a name are left out. Empty when none is set.
  std::string description() const;

  friend constexpr FileWatcherChange operator|(FileWatcherChange a, FileWatcherChange b) {
    return FileWatcherChange(a.rawValue | b.rawValue);
  }
  friend constexpr FileWatcherChange operator&(FileWatcherChange a, FileWatcherChange b) {
    return FileWatcherChange(a.rawValue & b.rawValue);
  }
  friend constexpr FileWatcherChange operator^(FileWatcherChange a, FileWatcherChange b) {
    return FileWatcherChange(a.rawValue ^ b.rawValue);
  }
  friend constexpr bool operator==(FileWatcherChange, FileWatcherChange) = default;
};

inline constexpr FileWatcherChange FileWatcherChange::created{std::int64_t{0x100}};
inline constexpr FileWatcherChange FileWatcherChange::removed{std::int64_t{0x200}};
inline constexpr FileWatcherChange FileWatcherChange::inodeMetaModified{std::int64_t{0x400}};
inline constexpr FileWatcherChange FileWatcherChange::renamed{std::int64_t{0x800}};
inline constexpr FileWatcherChange FileWatcherChange::modified{std::int64_t{0x1000}};
inline constexpr FileWatcherChange FileWatcherChange::finderInfoModified{std::int64_t{0x2000}};
inline constexpr FileWatcherChange FileWatcherChange::changeOwner{std::int64_t{0x4000}};
inline constexpr FileWatcherChange FileWatcherChange::xattrsModified{std::int64_t{0x8000}};
inline constexpr FileWatcherChange FileWatcherChange::isFile{std::int64_t{0x10000}};
inline constexpr FileWatcherChange FileWatcherChange::isDirectory{std::int64_t{0x20000}};
inline constexpr FileWatcherChange FileWatcherChange::isSymlink{std::int64_t{0x40000}};
inline constexpr FileWatcherChange FileWatcherChange::isHardlink{std::int64_t{0x100000}};
inline constexpr FileWatcherChange FileWatcherChange::isLastHardlink{std::int64_t{0x200000}};

}  // namespace nimbrel

template <>
struct std::hash<nimbrel::FileWatcherChange> {
  std::size_t operator()(nimbrel::FileWatcherChange change) const noexcept {
    return std::hash<std::int64_t>()(change.rawValue);
  }
};
