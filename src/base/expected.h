/*
 * Carries a result or an error through return values. The general form holds a variant whose index
 * tells success from failure; the void form holds just an optional error, whose absence means
 * success. Unexpected marks the error on its way in, so that a result and an error of the same
 * type stay distinct.
 */
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/check.h"

namespace base {

/// Marks a value as the error of an `Expected`: `return Unexpected{error};`.
template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

/// A result or the reason why there is none, after C++23's `std::expected`.
template <class T, class E>
class [[nodiscard]] Expected {
 public:
  // Expected itself is excluded, so that copies and moves go to their own constructors. The
  // alternative is picked by index, since T and E may be one type.
  template <class U = T>
  requires(std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, Expected>)
      Expected(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class G>
  Expected(Unexpected<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  [[nodiscard]] bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return side<0>(state_); }
  const T& value() const& { return side<0>(state_); }
  T&& value() && { return std::move(side<0>(state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(value()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() { return side<1>(state_); }
  const E& error() const { return side<1>(state_); }

 private:
  // State is deduced with its constness, so one body serves both kinds of access. The other
  // alternative makes get_if answer null, which ends in an InternalError.
  template <int kSide, class State>
  static auto& side(State& state) {
    auto* held = std::get_if<kSide>(&state);
    if (held == nullptr) unreachable("read the wrong side of a result");
    return *held;
  }

  std::variant<T, E> state_;
};

/// Success, written `return {};`, or the reason for a failure.
template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;

  template <class G>
  Expected(Unexpected<G> failure) : error_(std::in_place, std::move(failure.error)) {}

  [[nodiscard]] bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  /// Insists on success.
  void value() const {
    if (error_) unreachable("ignored a failure");
  }

  // After a success there is nothing to read, and the optional throws std::bad_optional_access
  // instead of an InternalError.
  E& error() { return error_.value(); }
  const E& error() const { return error_.value(); }

 private:
  std::optional<E> error_;
};

}  // namespace base
