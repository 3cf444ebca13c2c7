/*
 * Enlarges a QP by two slack variables for each row, runs the ordinary active-set loop on it and
 * cuts the result back to the original variables. ElasticProblem owns the enlarged matrices and
 * vectors, and also makes a start whose slacks close the gaps of the violated rows. Afterwards
 * remove_slacks reads the slacks before it drops them, since they tell an infeasible problem from
 * a solved one.
 */
#include "tarsel/qp/elastic.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tarsel/qp/active_set_loop.h"

namespace tarsel::qp {
namespace {

template <class T>
std::vector<T> copy_of(std::span<const T> values) {
  return {values.begin(), values.end()};
}

std::vector<double> padded(std::span<const double> values, Index length, double fill) {
  std::vector<double> result = copy_of(values);
  result.resize(length, fill);
  return result;
}

/// The relaxation of a problem, over the variables [x; s⁻; s⁺].
class ElasticProblem {
 public:
  ElasticProblem(const ActiveSetQpProblem& problem, double gamma)
      : original_(problem),
        n_(problem.n + 2 * problem.m),
        H_(std::make_shared<SymTMatrixSpace>(n_, copy_of(problem.H.irows()),
                                             copy_of(problem.H.jcols()))),
        A_(rows_with_slacks()),
        g_(padded(problem.g, n_, gamma)),
        xl_(padded(problem.xl, n_, 0.0)),
        xu_(padded(problem.xu, n_, kAbsentBound)) {
    // H has no entries in the slack columns, so its values keep their order and a slack costs only
    // its linear price gamma.
    H_.set_values(problem.H.values());
    // The values must follow the order in which rows_with_slacks lists its entries: those of A
    // first, then +1 and −1 for each row.
    auto value = std::ranges::copy(problem.A.values(), A_.values_mut().begin()).out;
    for (Index i = 0; i < problem.m; ++i) {
      *value++ = 1.0;
      *value++ = -1.0;
    }
  }

  [[nodiscard]] ActiveSetQpProblem view() const {
    const ActiveSetQpProblem& p = original_;
    return {n_, p.m, H_, g_, A_, p.bl, p.bu, xl_, xu_, p.hessian_inertia};
  }

  /// The feasible start whose slacks take up the violation of the rows at x.
  [[nodiscard]] QpWarmStart elastic_start(std::vector<double> x, double tolerance) const {
    const Index n = original_.n;
    const Index m = original_.m;
    // Must be taken before the next statement moves x away.
    const std::vector<double> activity = constraint_activity(original_.A, x);
    QpWarmStart start = start_at(original_, std::move(x), tolerance);
    start.x.resize(n_, 0.0);
    start.working_set.bounds.resize(n_, ActiveStatus::AtLower);
    for (Index i = 0; i < m; ++i) {
      const Range range = original_.row_range(i);
      if (!range.excludes(activity[i], 0.0)) continue;
      const double nearest = range.project(activity[i]);
      // A row below its range needs s⁻, whose coefficient is +1; a row above it needs s⁺, with −1.
      // For bl = 2 and activity −1, s⁻ = 3 brings the row to 2.
      const Index slack = activity[i] < nearest ? n + i : n + m + i;
      start.x[slack] = range.violation(activity[i]);
      start.working_set.bounds[slack] = ActiveStatus::Inactive;
      // An equality keeps the status that start_at gave it. Another violated row now sits on its
      // nearest bound, so it becomes active there.
      if (range.is_equality()) continue;
      start.working_set.constraints[i] = range.bound_near(nearest, tolerance);
    }
    return start;
  }

 private:
  [[nodiscard]] std::shared_ptr<const GenTMatrixSpace> rows_with_slacks() const {
    std::vector<Index> rows = copy_of(original_.A.irows());
    std::vector<Index> cols = copy_of(original_.A.jcols());
    // Triplet indices count from 1. With n = 3 and m = 2, row 1 gets columns 4 and 6, and row 2
    // gets 5 and 7.
    for (Index i = 1; i <= original_.m; ++i) {
      rows.insert(rows.end(), {i, i});
      cols.insert(cols.end(), {original_.n + i, original_.n + original_.m + i});
    }
    return std::make_shared<GenTMatrixSpace>(original_.m, n_, std::move(rows), std::move(cols));
  }

  // Members are initialised in this order, and rows_with_slacks reads the first two, so these must
  // stay ahead of A_.
  const ActiveSetQpProblem& original_;
  Index n_;
  SymTMatrix H_;
  GenTMatrix A_;
  std::vector<double> g_;
  std::vector<double> xl_;
  std::vector<double> xu_;
};

/// Turns a result of the relaxation into one of `problem`.
void remove_slacks(const ActiveSetQpProblem& problem, double feas_tol, ActiveSetQpResult& result) {
  const bool violated = std::any_of(result.x.begin() + problem.n, result.x.end(),
                                    [feas_tol](double slack) { return slack > feas_tol; });
  result.x.resize(problem.n);
  result.z.resize(problem.n);
  result.working_set.bounds.resize(problem.n);
  result.elastic = true;
  // Evaluated on the shortened x with the original data, which leaves the slack penalty out.
  if (result.status != QpStatus::Unbounded) result.objective = objective_value(problem, result.x);
  if (result.status == QpStatus::Optimal && violated) result.status = QpStatus::Infeasible;
}

}  // namespace

OrQpError<ActiveSetQpResult> solve_elastic(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                                           const ActiveSetQpOptions& options) {
  const ElasticProblem elastic(problem, options.elastic_gamma);
  // Works on a copy, so the caller's choice of anti-cycling rule is overridden for this run only.
  ActiveSetQpOptions with_blands_rule = options;
  with_blands_rule.anti_cycling = AntiCycling::Bland;
  OrQpError<ActiveSetQpResult> result = active_set_loop(
      solver, elastic.view(), elastic.elastic_start(projected_origin(problem), options.feas_tol),
      with_blands_rule);
  if (result) remove_slacks(problem, options.feas_tol, *result);
  return result;
}

}  // namespace tarsel::qp
