/*
 * Keeps the solver of the last finished solve, so that Python can put further questions to its
 * converged KKT system. `solve` builds an application and a bridge from the `Problem`, runs them
 * with the interpreter lock released, and stores solver and bridge only once the result has been
 * read out. The numerical queries then go to the stored solver: they raise RuntimeError when there
 * is none, and turn a `SolverError` into a Python exception.
 */
#include "tarsel/sensitivity/solver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/size_product.h"
#include "tarsel/py/binding/interpreter_lock.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/problem.h"
#include "tarsel/py/registration.h"
#include "tarsel/py/sensitivity_values.h"

namespace tarsel::py {
namespace {

// Unwraps an answer or raises its message: ValueError when a length was wrong, RuntimeError for
// every other kind of error.
template <class T>
T value_or_raise(Solver::Answer<T> answer) {
  if (answer) return std::move(answer).value();
  const SolverError& error = answer.error();
  const bool bad_length = error.kind == SolverError::Kind::DimensionMismatch;
  raise(bad_length ? PyExc_ValueError : PyExc_RuntimeError, error.message);
}

[[noreturn]] void raise_no_factor(std::string_view caller) {
  raise_runtime_error("{}: no converged factor (call solve() first)", caller);
}

/// Python's `Solver`: a `Problem`, and the outcome of the last `solve` that returned normally.
class PySolver {
 public:
  static constexpr Binding kBinding{.name = "Solver",
                                    .unsendable_name = "_tarsel::solver::PySolver"};

  explicit PySolver(Instance<PyProblem> problem) : problem_(std::move(problem)) {}

  SolveResult solve(const Object& x0, const Object& lagrange, const Object& zl, const Object& zu) {
    // The temporary `Shared` ends with this statement, so it is gone before the lock is released
    // for the solve.
    PreparedSolve prepared = Shared<PyProblem>(problem_)->build_application(x0, lagrange, zl, zu);
    // The bridge is shared with the solver rather than moved into it, because the solution is read
    // from it after the solve.
    Solver solver(std::move(prepared.application), prepared.bridge);
    // Callbacks into Python take the lock back for themselves, through the `HeldLock` in the
    // bridge.
    const ApplicationStatus status = without_lock([&] { return solver.solve(); });
    SolveResult result = solve_result(status, solver.statistics(), *prepared.bridge);
    // Reached only when nothing above raised. Until here the previous solver and bridge stay in
    // place as a matching pair, so a solve that raises leaves them usable. One that returns
    // without converging does replace them.
    solver_ = std::move(solver);
    bridge_ = std::move(prepared.bridge);
    return result;
  }

  [[nodiscard]] Object kkt_solve(const std::vector<double>& rhs, bool scaled) const {
    // No length is checked here: the output is sized after `rhs`, and a `DimensionMismatch` from
    // the solver becomes ValueError.
    const Solver& solver = solver_for("kkt_solve");
    return make_array(rhs.size(), [&](std::span<double> lhs) {
      value_or_raise(solver.kkt_solve(rhs, lhs, scaled));
    });
  }

  [[nodiscard]] Object kkt_solve_many(const std::vector<double>& rhs_flat, std::size_t n_rhs,
                                      bool scaled) const {
    const std::optional<std::size_t> dim = kkt_dim();
    // An empty dimension covers the time before the first solve as well as a solver without a
    // factor, so `solver_` can be used below without another test.
    if (!dim) raise_no_factor("kkt_solve_many");
    if (n_rhs == 0) return make_array(std::span<const double>());
    // With n_rhs = 2 and kkt_dim = 5, the flat buffer must hold 10 numbers.
    if (const base::SizeProduct length(n_rhs, *dim); !length.equals(rhs_flat.size())) {
      raise_value_error("kkt_solve_many: rhs_flat length {} != n_rhs ({}) * kkt_dim ({}) = {}",
                        rhs_flat.size(), n_rhs, *dim, length.text());
    }
    return make_array(rhs_flat.size(), [&](std::span<double> lhs) {
      value_or_raise(solver_->kkt_solve_many(rhs_flat, lhs, n_rhs, scaled));
    });
  }

  [[nodiscard]] std::vector<double> parametric_step(const std::vector<std::int64_t>& indices,
                                                    const std::vector<double>& deltas) const {
    const Solver& solver = solver_for("parametric_step");
    // The range comes from the bridge, whose problem is the one that the stored solver worked on,
    // and not from `problem_`.
    const std::vector<Index> pins = collect_pin_indices(indices, bridge_->problem().m);
    check_delta_count(deltas.size(), pins.size());
    return value_or_raise(solver.parametric_step(pins, deltas));
  }

  // The result is a flattened square matrix with one row and column per pin. Two pins give four
  // numbers, in the order H00, H10, H01, H11.
  [[nodiscard]] std::vector<double> reduced_hessian(const std::vector<std::int64_t>& indices,
                                                    double obj_scal, bool scaled) const {
    const Solver& solver = solver_for("reduced_hessian");
    const std::vector<Index> pins = collect_pin_indices(indices, bridge_->problem().m);
    return value_or_raise(scaled ? solver.reduced_hessian_scaled(pins, obj_scal)
                                 : solver.reduced_hessian(pins, obj_scal));
  }

  [[nodiscard]] Dict nlp_scaling() const {
    const ScalingFactors factors = value_or_raise(solver_for("nlp_scaling").nlp_scaling());
    Dict scaling;
    scaling.set("obj", factors.obj);
    scaling.set("c_scale", factors.c_scale);
    scaling.set("d_scale", factors.d_scale);
    return scaling;
  }

  [[nodiscard]] Object kkt_perturbations() const {
    return perturbation_array(value_or_raise(solver_for("kkt_perturbations").kkt_perturbations()));
  }

  // Answers None before the first solve instead of raising, so Python can probe the state without
  // catching an exception.
  [[nodiscard]] std::optional<std::size_t> kkt_dim() const {
    return solver_ ? solver_->kkt_dim() : std::nullopt;
  }
  [[nodiscard]] std::optional<BlockDims> block_dims() const {
    return solver_ ? solver_->block_dims() : std::nullopt;
  }
  [[nodiscard]] bool converged() const { return solver_ && solver_->converged(); }

  // The bridge holds its own reference to the user's object, besides the one inside the `Problem`,
  // so both are reported. Leaving one out could keep the garbage collector from breaking a cycle.
  void visit_references(ReferenceVisitor visit) const {
    visit(problem_);
    if (bridge_) visit(bridge_->problem().problem_obj);
  }

 private:
  // Tests only that a solve has returned. Whether that solve left a converged factor is for the
  // solver to answer, through its own errors.
  [[nodiscard]] const Solver& solver_for(std::string_view caller) const {
    if (!solver_) raise_no_factor(caller);
    return *solver_;
  }

  Instance<PyProblem> problem_;
  // Empty until the first `solve` returns, then replaced together with `bridge_`. A method that
  // has passed `solver_for` may therefore use `bridge_` without a test.
  std::optional<Solver> solver_;
  std::shared_ptr<const PyTnlpBridge> bridge_;  ///< The problem of `solver_`, and of nobody else.
};

}  // namespace

// Before the first solve the properties differ: `kkt_dim` and `block_dims` give None and
// `converged` gives False, while `nlp_scaling` and `kkt_perturbations` raise RuntimeError.
void register_solver(Module& module) {
  Class<PySolver>(
      "A wrapper that keeps the sensitivity solver alive between calls.\n\n"
      "`solve` solves the `Problem` and holds on to the converged KKT system. The first question\n"
      "about it costs one factorization, and every later one only back-solves. KKT vectors are\n"
      "packed as x, s, y_c, y_d, z_l, z_u, v_l, v_u; x omits the fixed variables. An instance\n"
      "belongs to the thread that made it.")
      .constructor<Instance<PyProblem>>("Solver(problem)")
      .method<&PySolver::solve>(
          "solve($self, x0, lagrange=None, zl=None, zu=None)",
          "Run a (possibly cold-start) solve with the problem's current options and return\n"
          "`(x, info)`, shaped like the result of `Problem.solve`.")
      .method<&PySolver::kkt_solve>(
          "kkt_solve($self, rhs, scaled=False)",
          "Solve K @ lhs = rhs against the converged factor and return lhs.\n\n"
          "K is the KKT matrix in natural units. `scaled=True` asks for the raw solve against\n"
          "the factor as the algorithm holds it.")
      .method<&PySolver::kkt_solve_many>(
          "kkt_solve_many($self, rhs_flat, n_rhs, scaled=False)",
          "`kkt_solve` for each row of a flat, row-major `(n_rhs, kkt_dim)` buffer, in one pass.\n"
          "The result has the same layout.")
      .method<&PySolver::parametric_step>(
          "parametric_step($self, pin_constraint_indices, deltas)",
          "The first-order step dx = dx*/dp @ deltas of the free variables, in natural units,\n"
          "when the right-hand sides p of the pinned equality constraints change by `deltas`.")
      .method<&PySolver::reduced_hessian>(
          "reduced_hessian($self, pin_constraint_indices, obj_scal=1.0, scaled=False)",
          "H = obj_scal * B @ inv(K) @ B.T over the pinned rows, as a flat, column-major array.\n\n"
          "It is in natural units, so that -inv(H) is the parameter covariance of an estimation\n"
          "problem. `scaled=True` gives the value in the solver's scaled space.")
      .property<&PySolver::nlp_scaling>(
          "nlp_scaling",
          "The effective scaling of the objective, the equalities and the inequalities. It is\n"
          "`{\"obj\": 1.0, \"c_scale\": None, \"d_scale\": None}` when none was active.")
      .property<&PySolver::kkt_perturbations>(
          "kkt_perturbations",
          "The inertia corrections delta_x, delta_s, delta_c, delta_d; all zero for a factor that\n"
          "is not regularized. After the first back-solve they are those of the factor in use.")
      .property<&PySolver::kkt_dim>(
          "kkt_dim", "The length of a KKT vector, or None without a converged factor.")
      .property<&PySolver::block_dims>(
          "block_dims", "The lengths of its eight blocks, or None without a converged factor.")
      .property<&PySolver::converged>("converged", "Whether a converged factor is held.")
      .add_to(module);
}

}  // namespace tarsel::py
