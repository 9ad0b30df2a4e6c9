#pragma once

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace nimbrel {

// A last-in-first-out stack: a value whose one stored field, `elements`,
// holds the elements with the top last. Not synchronised: one thread at a
// time, like any value.
template <class Element>
struct Stack {
  std::vector<Element> elements;

  Stack() = default;
  // The last element of `initial` becomes the top.
  explicit Stack(std::vector<Element> initial) : elements(std::move(initial)) {}
  // The elements in order; the last one becomes the top.
  Stack(std::initializer_list<Element> initial) : elements(initial) {}

  // The top element without removing it; nothing when empty.
  std::optional<Element> top() const {
    if (elements.empty()) return std::nullopt;
    return elements.back();
  }
  void push(Element element) { elements.push_back(std::move(element)); }
  // Removes and returns the top element; nothing (and no change) when empty.
  std::optional<Element> pop() {
    if (elements.empty()) return std::nullopt;
    std::optional<Element> top(std::move(elements.back()));
    elements.pop_back();
    return top;
  }
  // Empties the stack and releases its storage.
  void removeAll() { std::vector<Element>().swap(elements); }

  bool operator==(const Stack&) const = default;
};

}  // namespace nimbrel
