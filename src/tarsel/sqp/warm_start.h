#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tarsel/qp/working_set.h"

namespace tarsel::sqp {

struct DimensionMismatch {
  std::string message;
};

/// Why a run has no final point: a start of the wrong size, or a subproblem without a usable
/// answer.
using SqpError = std::variant<DimensionMismatch, qp::QpError>;

/// The start or the current iterate of an SQP run, with ∇f + Jᵀ·lambda_g − lambda_x = 0 at a
/// solution.
struct SqpWarmStart {
  std::vector<double> x;
  std::vector<double> lambda_g;  ///< Negative at a lower bound, positive at an upper one.
  std::vector<double> lambda_x;  ///< Positive at a lower bound, negative at an upper one.
  std::optional<qp::WorkingSet> working_set = std::nullopt;  ///< For the next subproblem.

  [[nodiscard]] base::Expected<void, SqpError> check_dims(Index n, Index m) const;
};

/// As in `QpFailure(LinearSolverFailure("backend reported fatal error"))`.
[[nodiscard]] std::string to_string(const SqpError& error);

}  // namespace tarsel::sqp
