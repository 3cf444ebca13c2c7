/*
 * Solves a QP once, factors the KKT system of its active constraints, and then answers several
 * questions from that factorization. Construction runs in a fixed order: the tolerances are
 * checked, the solve must reach optimality, and its result goes into the factorization.
 * `parametric_step` and `reduced_hessian` then work on the stored `core_` without solving the QP
 * again. Failures in either phase become a ValueError that says which step could not be done.
 */
#include "tarsel/convex/qp_sensitivity.h"

#include <optional>
#include <utility>
#include <vector>

#include "tarsel/py/binding/module.h"
#include "tarsel/py/convex/qp_problem.h"
#include "tarsel/py/convex/solve_call.h"
#include "tarsel/py/registration.h"

namespace tarsel::py {
namespace {

// The solve runs through `run_solver`, so the interpreter lock is released meanwhile and an
// oversized problem becomes a ValueError. The status is tested after the lock is held again, since
// raising needs the interpreter.
convex::SensitivitySolve solve_to_optimality(const convex::ConvexProblem& problem,
                                             const convex::ConvexSettings& settings) {
  convex::SensitivitySolve solve =
      run_solver([&] { return convex::solve_for_sensitivity(problem, settings); });
  if (solve.solution.status != convex::ConvexStatus::Optimal) {
    raise_value_error(
        "QpSensitivity: the QP did not solve to optimality (status {}); sensitivity is only "
        "defined at an optimum",
        convex::result_name(solve.solution.status));
  }
  return solve;
}

// Expects a `solve` that has passed the optimality test of `solve_to_optimality`. `create` reports
// a singular system by an empty result instead of an exception, and that is turned into a
// ValueError here.
convex::QpSensitivity factor_active_set(const convex::ConvexProblem& problem,
                                        const convex::SensitivitySolve& solve, double active_tol) {
  auto core = run_solver([&] { return convex::QpSensitivity::create(problem, solve, active_tol); });
  if (!core) {
    raise_value_error(
        "QpSensitivity: the active-set KKT is singular (the active constraint gradients are "
        "rank-deficient), so the parametric step is not unique");
  }
  // Moves the factorization out of the local optional, so its contents need not be copied.
  return std::move(*core);
}

/// The settings of the solve, once the threshold of the active set has been checked as well.
convex::ConvexSettings sensitivity_settings(Tolerance tol, IterationLimit max_iter,
                                            double active_tol) {
  const convex::ConvexSettings settings = convex_settings(tol, max_iter);
  // Called for its exception alone; the value reaches `factor_active_set` separately. Checking it
  // here, while the arguments of the solve are still being evaluated, makes a bad `active_tol`
  // fail before any solver time is spent.
  checked_tolerance(active_tol, "active_tol");
  return settings;
}

/// Python's `QpSensitivity`.
class PyQpSensitivity {
 public:
  static constexpr Binding kBinding{.name = "QpSensitivity", .unsendable_name = "QpSensitivity"};

  // `prob` is needed during construction but is not stored; later calls use `solve_` and `core_`.
  PyQpSensitivity(QpProblemArgument prob, Tolerance tol, IterationLimit max_iter, double active_tol)
      : solve_(solve_to_optimality(prob->data(), sensitivity_settings(tol, max_iter, active_tol))),
        core_(factor_active_set(prob->data(), solve_, active_tol)) {}

  [[nodiscard]] const std::vector<double>& x() const { return solve_.solution.x; }
  [[nodiscard]] double obj() const { return solve_.solution.obj; }
  [[nodiscard]] std::size_t kkt_dim() const { return core_.kkt_dim(); }

  // `pins[i]` names an entry of `b` and `deltas[i]` its change, so the two lists are paired by
  // position.
  std::vector<double> parametric_step(const std::vector<std::size_t>& pins,
                                      const std::vector<double>& deltas) {
    if (pins.size() != deltas.size()) {
      raise_value_error("pin_constraint_indices has length {} but deltas has length {}",
                        pins.size(), deltas.size());
    }
    for (const std::size_t pin : pins) {
      // Constraint indices count the equality rows from 0. With `m_eq` = 2, pins 0 and 1 pass and
      // pin 2 raises; without equality rows any pin raises.
      if (pin < core_.m_eq()) continue;
      raise_value_error(
          "pin constraint index {} out of range (the QP has {} equality constraint(s); only "
          "equality-constraint RHS values are parameters)",
          pin, core_.m_eq());
    }
    // Empty when the core finds no step, which is reported as an error and not as a zero step.
    std::optional<std::vector<double>> step = core_.parametric_step(pins, deltas);
    if (!step)
      raise_value_error(
          "QpSensitivity.parametric_step: the KKT back-solve failed, or no step keeps the active "
          "rows feasible");
    return std::move(*step);
  }

  // `rank_tol` goes through the same check as the other tolerances, so zero, NaN or infinity
  // raises before the core is called.
  [[nodiscard]] Dict reduced_hessian(double rank_tol) const {
    const std::optional<convex::ReducedHessian> reduced =
        core_.reduced_hessian(checked_tolerance(rank_tol, "rank_tol"));
    if (!reduced) {
      raise_value_error(
          "QpSensitivity.reduced_hessian: a symmetric eigensolve did not converge, so the reduced "
          "Hessian's rank / null-space cannot be trusted");
    }
    Dict dict;
    dict.set("n_dof", reduced->n_dof());
    // A flat sequence without a shape; `n_dof` is the side to cut it by. For `n_dof` = 2 the four
    // values are m00, m10, m01, m11.
    dict.set("matrix", reduced->matrix.values());
    dict.set("eigenvalues", reduced->spectrum.values);
    dict.set("eigenvectors", reduced->spectrum.vectors.values());
    return dict;
  }

 private:
  // Must stay declared before `core_`: members are initialized in declaration order, and the
  // factorization reads this one.
  convex::SensitivitySolve solve_;
  convex::QpSensitivity core_;
};

}  // namespace

void register_qp_sensitivity(Module& module) {
  // `active_tol` is a plain double, so its default exists just in the signature text below,
  // whereas None for `tol` or `max_iter` falls back to the defaults of `ConvexSettings`.
  Class<PyQpSensitivity>(
      "Solves a QP and factors the KKT matrix of its active set, for first-order questions\n"
      "about the solution. With the variables in the units that the data set, a row `g x <= h`\n"
      "or a bound (a row with `|g| = 1`) is active when its multiplier `z`, as `z |g| / sf`,\n"
      "exceeds `active_tol` and a second solve to a tighter tolerance shows `x` on it, its\n"
      "slack `s`, as `s / (|g| sx)`, falling rather than `z` alone, with `sx = max(|x|_inf, 1)`\n"
      "and `sf = max(|c|_inf, max|P_ij| sx)`, so that neither the units of the objective nor\n"
      "those of a row or a variable change the answer.")
      .constructor<QpProblemArgument, Tolerance, IterationLimit, double>(
          "QpSensitivity(prob, tol=None, max_iter=None, active_tol=1e-7)")
      .method<&PyQpSensitivity::parametric_step>(
          "parametric_step($self, pin_constraint_indices, deltas)",
          "The first-order change `dx` of the optimal `x` when the entries of `b` at\n"
          "`pin_constraint_indices` change by `deltas`. `x + dx` predicts the solution of\n"
          "the perturbed problem restricted to the active rows, which it keeps feasible; it is\n"
          "linear in `deltas` while the active set does not change.")
      .method<&PyQpSensitivity::reduced_hessian>(
          "reduced_hessian($self, rank_tol=1e-9)",
          "The Hessian on the manifold of the active constraints, as a dict with `n_dof`,\n"
          "`matrix` (`Z'PZ`, column-major), `eigenvalues` (ascending) and `eigenvectors`\n"
          "(column `k` belongs to eigenvalue `k`). `rank_tol` is the relative rank\n"
          "threshold of the active constraints' Jacobian.")
      .property<&PyQpSensitivity::x>("x", "The optimal primal solution `x*`.")
      .property<&PyQpSensitivity::obj>("obj", "The optimal objective value.")
      .property<&PyQpSensitivity::kkt_dim>("kkt_dim",
                                           "The active-set KKT dimension `n + m_eq + n_active`.")
      .add_to(module);
}

}  // namespace tarsel::py
