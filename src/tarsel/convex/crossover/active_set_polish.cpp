/*
 * Turns a linear program into the active-set solver's form, solves it from a working set guessed
 * at the interior point, and translates an optimal answer back. If the guided solve does not end
 * optimal, a second one starts without a guess. Equality rows come before inequality rows in the
 * matrix, the row bounds, the working set and the multipliers, and the pieces fit together only
 * while that order holds.
 */
#include "tarsel/convex/crossover/active_set_polish.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "tarsel/convex/crossover/standard_form.h"
#include "tarsel/convex/kkt_setup.h"
#include "tarsel/qp/solver.h"

namespace tarsel::convex {
namespace {

/// A row is guessed active when its multiplier is above this and its slack is not.
constexpr double kActivityTolerance = 1e-7;

constexpr qp::ActiveSetQpOptions kOptions{.max_iter = 1000, .anti_cycling = qp::AntiCycling::Bland};

GenTMatrix row_matrix(const ConvexProblem& problem) {
  std::vector<Index> rows;
  std::vector<Index> cols;
  std::vector<double> values;
  for (const auto& [row, col, value] : stacked_rows(problem)) {
    // The triplets count rows and columns from 0, the matrix from 1: entry (0, 2) is stored as (1,
    // 3).
    rows.push_back(static_cast<Index>(row + 1));
    cols.push_back(static_cast<Index>(col + 1));
    values.push_back(value);
  }
  GenTMatrix matrix(std::make_shared<const GenTMatrixSpace>(
      static_cast<Index>(problem.m_eq() + problem.m_ineq()), static_cast<Index>(problem.n),
      std::move(rows), std::move(cols)));
  // Values are matched to the structure by position, so they must keep the order in which the
  // indices were pushed.
  matrix.set_values(values);
  return matrix;
}

/// Owns what the active-set solver's view of a linear program points to.
class ActiveSetLp {
 public:
  // An equality row has b as both its bounds, while a row of G is bounded above by h alone.
  // Infinite limits become ±kAbsentBound: h = +∞ is passed as kAbsentBound.
  explicit ActiveSetLp(const ConvexProblem& problem)
      : H_(std::make_shared<const SymTMatrixSpace>(static_cast<Index>(problem.n),
                                                   std::vector<Index>{}, std::vector<Index>{})),
        A_(row_matrix(problem)),
        g_(problem.c),
        bl_(problem.b),
        bu_(problem.b) {
    for (const double h : problem.h) {
      bl_.push_back(-qp::kAbsentBound);
      bu_.push_back(base::min_ignoring_nan(h, qp::kAbsentBound));
    }
    for (std::size_t j = 0; j < problem.n; ++j) {
      xl_.push_back(base::max_ignoring_nan(problem.lower(j), -qp::kAbsentBound));
      xu_.push_back(base::min_ignoring_nan(problem.upper(j), qp::kAbsentBound));
    }
  }

  // The view refers to members of this object, which must therefore outlive each solve that uses
  // it.
  [[nodiscard]] qp::ActiveSetQpProblem view() const {
    return {A_.n_cols(), A_.n_rows(), H_, g_, A_, bl_, bu_, xl_, xu_};
  }

 private:
  SymTMatrix H_;
  GenTMatrix A_;
  std::vector<double> g_;
  std::vector<double> bl_;
  std::vector<double> bu_;
  std::vector<double> xl_;
  std::vector<double> xu_;
};

qp::WorkingSet guess_working_set(const ConvexProblem& problem, const ConvexResult& interior) {
  // Variable bounds all start inactive; the guess draws on the inequality rows alone.
  qp::WorkingSet guess{.bounds = std::vector(problem.n, qp::ActiveStatus::Inactive),
                       .constraints = std::vector(problem.m_eq(), qp::ActiveStatus::Equality)};
  std::vector<double> Gx(problem.m_ineq());
  triplet_matvec(problem.G, interior.x, Gx);
  for (std::size_t i = 0; i < Gx.size(); ++i) {
    // Both tests are absolute. A multiplier of 1e-3 with slack 1e-9 marks the row active, but with
    // slack 1e-5 it stays inactive.
    const bool active =
        interior.z[i] > kActivityTolerance && std::abs(problem.h[i] - Gx[i]) <= kActivityTolerance;
    guess.constraints.push_back(active ? qp::ActiveStatus::AtUpper : qp::ActiveStatus::Inactive);
  }
  return guess;
}

std::optional<ConvexResult> optimum_of(const ConvexProblem& problem,
                                       const qp::OrQpError<qp::ActiveSetQpResult>& solved) {
  // The zero result below supplies the sizes of the vectors, and its failure status has to be
  // replaced.
  if (!solved || solved->status != qp::QpStatus::Optimal) return std::nullopt;
  ConvexResult result = zero_failure_result(problem);
  result.status = ConvexStatus::Optimal;
  result.x = solved->x;
  result.obj = problem.objective(result.x);
  std::copy_n(solved->y.begin(), problem.m_eq(), result.y.begin());
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    // Multipliers of ≤ rows must not be negative, so values below zero are cut to 0.
    result.z[i] = base::max_ignoring_nan(solved->y[problem.m_eq() + i], 0.0);
  }
  for (std::size_t j = 0; j < problem.n; ++j) {
    // The solver gives one signed multiplier per variable, split here by sign: −3 becomes z_lb = 0
    // and z_ub = 3.
    result.z_lb[j] = base::max_ignoring_nan(solved->z[j], 0.0);
    result.z_ub[j] = base::max_ignoring_nan(-solved->z[j], 0.0);
  }
  return result;
}

}  // namespace

std::optional<ConvexResult> active_set_polish(const ConvexProblem& problem,
                                              const ConvexResult& interior, BackendPolicy policy) {
  const ActiveSetLp lp(problem);
  qp::QpKktSolver guided(make_backend(policy));
  const auto from_guess =
      qp::solve_from_working_set(guided, lp.view(), guess_working_set(problem, interior), kOptions);
  if (auto optimum = optimum_of(problem, from_guess)) return optimum;
  // The cold start gets a KKT solver and backend of its own, so nothing carries over from the
  // guided attempt.
  qp::QpKktSolver cold(make_backend(policy));
  return optimum_of(problem, qp::solve_warm(cold, lp.view(), std::nullopt, kOptions));
}

}  // namespace tarsel::convex
