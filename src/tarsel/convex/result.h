#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarsel/convex/problem.h"

namespace tarsel::convex {

enum class ConvexStatus : std::uint8_t {
  Optimal,
  OptimalInaccurate,  ///< The method broke down close to a solution.
  PrimalInfeasible,   ///< (y, z) is a certificate: Aᵀy + Gᵀz = 0, bᵀy + hᵀz < 0, z ∈ K*.
  DualInfeasible,     ///< x is a certificate: Px = 0, Ax = 0, −Gx ∈ K, cᵀx < 0.
  IterationLimit,
  NumericalFailure,
};

/// The enumerator's name, such as "OptimalInaccurate".
[[nodiscard]] std::string_view name(ConvexStatus status);

/// The status as results spell it, such as "optimal_inaccurate".
[[nodiscard]] std::string_view result_name(ConvexStatus status);

/// The measures at the start of one iteration and the step that it took.
struct ConvexIterRecord {
  std::uint64_t iter = 0;
  double objective = 0.0;
  double primal_infeasibility = 0.0;
  double dual_infeasibility = 0.0;
  double mu = 0.0;
  double alpha_primal = 0.0;
  double alpha_dual = 0.0;
};

/// At a solution Px + c + Aᵀy + Gᵀz − z_lb + z_ub = 0 with z ∈ K* and z_lb, z_ub ≥ 0. Whatever the
/// status, the vectors have the lengths n, m_eq, m_ineq, n and n.
struct ConvexResult {
  std::vector<double> x{};
  std::vector<double> y{};
  std::vector<double> z{};
  std::vector<double> z_lb{};
  std::vector<double> z_ub{};
  std::vector<ConvexIterRecord> iterates{};
  double obj = 0.0;
  std::uint64_t iters = 0;  ///< The 0-based index of the last iteration entered.
  ConvexStatus status = ConvexStatus::NumericalFailure;
  /// The loop stopped where its copy's own measures held and the caller's judge did not (see
  /// `ConvexSettings::stop_unjudged`).
  bool stopped_unjudged = false;
};

/// A guess of the solution. A vector whose length does not fit the problem is never an error.
struct ConvexWarmStart {
  std::vector<double> x{};
  std::vector<double> y{};
  std::vector<double> z{};
  std::vector<double> z_lb{};
  std::vector<double> z_ub{};
};

/// The all-zero `NumericalFailure` of a solve that could not start.
[[nodiscard]] ConvexResult zero_failure_result(const ConvexProblem& problem);

/// Max-norm measures of how well a result solves a QP. A NaN in the data or the result shows.
struct QpResiduals {
  double primal_infeasibility = 0.0;
  double dual_infeasibility = 0.0;
  double complementarity = 0.0;

  /// The largest of the three.
  [[nodiscard]] double kkt_error() const;
};

[[nodiscard]] QpResiduals qp_residuals(const ConvexResult& result, const ConvexProblem& problem);

}  // namespace tarsel::convex
