#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "base/expected.h"

namespace orvex {

/// Malformed input.
struct InvalidInput {
  std::string message;
};

/// A right-hand side of the wrong length.
struct DimensionMismatch {
  std::size_t expected = 0;
  std::size_t got = 0;
};

/// A solve was requested before any successful factorization.
struct NoFactor {};

/// More delayed pivots arrived at a supernode than the analysis allows it to take.
struct DelayBudgetExceeded {
  std::size_t supernode = 0;
  std::size_t required = 0;
  std::size_t capacity = 0;
};

/// The sparse LU found no usable pivot in this column.
struct SingularBasis {
  std::size_t column = 0;
};

/// The sparse LU refused a column replacement and is unchanged; factor afresh.
struct NeedsRefactor {};

/// Every way in which the LDLᵀ solver and the sparse LU can fail.
using OrvexError = std::variant<InvalidInput, DimensionMismatch, NoFactor, DelayBudgetExceeded,
                                SingularBasis, NeedsRefactor>;

/// A value, or the reason why there is none.
template <class T>
using Result = base::Expected<T, OrvexError>;

/// The failed `Result` of any type: `return failure(NoFactor{});`.
template <class Error>
[[nodiscard]] base::Unexpected<OrvexError> failure(Error&& error) {
  return {OrvexError(std::forward<Error>(error))};
}

/// The diagnostic form, such as `DimensionMismatch { expected: 3, got: 4 }`.
[[nodiscard]] std::string to_string(const OrvexError& error);

}  // namespace orvex
