#pragma once

#include <string>
#include <variant>

#include "orvex/sparse/error.h"
#include "orvex/sparse/inertia.h"

namespace orvex {

/// The factor is computed, with the expected inertia if one was given.
struct Success {};

/// The factor is computed, but the matching-based scaling found the matrix structurally singular.
struct Singular {};

/// The factor is computed, but its inertia is not the expected one.
struct WrongInertia {
  Inertia actual;
  Inertia expected;
};

/// There is no factor.
struct FatalError {
  OrvexError error;
};

/// The answer of a numeric factorization.
using FactorStatus = std::variant<Success, Singular, WrongInertia, FatalError>;

/// The diagnostic form, such as `FatalError(NoFactor)`.
[[nodiscard]] std::string to_string(const FactorStatus& status);

}  // namespace orvex
