#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace nimbrel {

// The unit of work that queues run: a callable without arguments or result.
// Blocks must not throw; an exception that escapes a block stops the process
// (nothing is thrown across an asynchronous boundary).
using DispatchBlock = std::function<void()>;

// A callable that can become a block: invocable without arguments.
template <class F>
concept DispatchCallable = std::invocable < std::decay_t<F>
& > ;

// Wraps any callable into a `DispatchBlock`. Move-only callables (capturing a
// unique_ptr, say) are boxed on the heap so they fit the copyable block type;
// the box is never copied in practice because queues only move blocks.
template <DispatchCallable F>
DispatchBlock makeDispatchBlock(F&& function) {
  using Fn = std::decay_t<F>;
  if constexpr (std::is_copy_constructible_v<Fn>) {
    return DispatchBlock(std::forward<F>(function));
  } else {
    auto box = std::make_shared<Fn>(std::forward<F>(function));
    return [box = std::move(box)] { (*box)(); };
  }
}

}  // namespace nimbrel
