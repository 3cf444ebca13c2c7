/*
 * Erases a callable's type into two pointers: its address, and a function generated for its type
 * that casts the address back and calls it. Nothing is allocated or owned.
 */
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace base {

template <class Signature>
class FunctionRef;

/// A parameter that takes any callable without copying it. It must not outlive the call.
template <class Result, class... Args>
class FunctionRef<Result(Args...)> {
 public:
  // Without the second condition, copying from a non-const FunctionRef would choose this template
  // and point at that reference instead of its target.
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<Result, F&, Args...> &&
                                              !std::is_same_v<std::remove_cvref_t<F>, FunctionRef>>>
  FunctionRef(F&& callable)
      : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* target, Args... arguments) -> Result {
          auto& function = *static_cast<std::remove_reference_t<F>*>(target);
          return static_cast<Result>(function(std::forward<Args>(arguments)...));
        }) {}

  Result operator()(Args... arguments) const {
    return call_(callable_, std::forward<Args>(arguments)...);
  }

 private:
  void* callable_;
  Result (*call_)(void*, Args...);
};

}  // namespace base
