#pragma once

#include <concepts>
#include <type_traits>

namespace nimbrel {

// Describes an enumeration that falls back to an unknown case: specialise
// for the enumeration E with
//   static constexpr std::array<E, N> allCases;  // in declaration order
//   static constexpr E unknownCase;
//   static RawValue rawValue(E);                 // RawValue compares with ==
// and `caseFromRawValue<E>(raw)` reads raw values without ever failing.
template <class E>
struct UnknownCaseTraits;

template <class E>
concept UnknownCaseRepresentable = requires {
  { UnknownCaseTraits<E>::unknownCase } -> std::convertible_to<E>;
  UnknownCaseTraits<E>::allCases.begin();
  UnknownCaseTraits<E>::rawValue(UnknownCaseTraits<E>::unknownCase);
};

// The first case, in declared order, whose raw value equals `rawValue`;
// otherwise the unknown case.
template <UnknownCaseRepresentable E, class Raw>
E caseFromRawValue(const Raw& rawValue) {
  for (const E candidate : UnknownCaseTraits<E>::allCases) {
    if (UnknownCaseTraits<E>::rawValue(candidate) == rawValue) return candidate;
  }
  return UnknownCaseTraits<E>::unknownCase;
}

}  // namespace nimbrel
