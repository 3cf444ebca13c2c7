#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "tarsel/kkt/aug_system_solver.h"
#include "tarsel/kkt/pd_system.h"
#include "tarsel/kkt/pd_vector_view.h"
#include "tarsel/kkt/perturbation_handler.h"

namespace tarsel {

/// Solves the primal-dual system K·u = r of the current iterate (see `PdSystem`) through an
/// augmented-system solver, with inertia correction and iterative refinement on the full system.
///
/// One factorization serves all right-hand sides until an operand of K changes. A solver belongs
/// to one run: all its vectors have the shapes of the first ones that it sees.
class PdFullSpaceSolver {
 public:
  struct Settings {
    double residual_ratio_max = 1e-10;      ///< The goal of the refinement.
    double residual_ratio_singular = 1e-5;  ///< A stall above this suggests a singular matrix.
    double residual_improvement_factor = 0.999999999;  ///< A step that gains less has stalled.
    int min_refinement_steps = 1;
    int max_refinement_steps = 10;
  };

  explicit PdFullSpaceSolver(std::unique_ptr<AugSystemSolver> aug_solver)
      : PdFullSpaceSolver(std::move(aug_solver), Settings{}) {}
  PdFullSpaceSolver(std::unique_ptr<AugSystemSolver> aug_solver, const Settings& settings);

  [[nodiscard]] AugSystemSolver& aug_solver() const { return *aug_solver_; }

  /// res ← α·K⁻¹·rhs + β·res. `data` must hold a Hessian and an iterate, and receives the shifts.
  ///
  /// `allow_inexact` skips the refinement; with `improve_solution` it starts from `res` as a guess
  /// of K⁻¹·rhs. False, with `res` undefined, if no acceptable factorization is found or the
  /// solution is not finite. A refinement that falls short of its goal is no failure.
  [[nodiscard]] bool solve(VozizData& data, const VozizCalculatedQuantities& cq,
                           const VozizNlp& nlp, double alpha, double beta, const PdVectorView& rhs,
                           IterateBlocks& res, bool allow_inexact, bool improve_solution);

  /// out ← K⁻¹·rhs for `nrhs` flat primal-dual vectors, stored one after another, in one unrefined
  /// pass over the existing factor. False if a length is wrong, the back-solve fails or a solution
  /// is not finite. Nothing if there is no factor of the current system to be used this way;
  /// `solve` then serves, one vector at a time.
  [[nodiscard]] std::optional<bool> solve_many_with_current_factor(
      const VozizData& data, const VozizCalculatedQuantities& cq, const VozizNlp& nlp,
      std::size_t nrhs, std::span<const double> rhs, std::span<double> out);

 private:
  struct Refinement {
    double ratio;  ///< The residual ratio that was reached.
    bool stalled;
  };

  void forget_factor_if_changed(const PdSystem::Tags& tags);
  void log_changed_operands(const PdSystem::Tags& tags) const;

  bool solve_refined(VozizData& data, const PdSystem& system, const PdVectorView& rhs,
                     IterateBlocks& res, bool improve_solution);
  std::optional<Refinement> refine(VozizData& data, const PdSystem& system, const PdVectorView& rhs,
                                   IterateBlocks& res);
  bool raise_quality(VozizData& data);

  bool solve_once(VozizData& data, const PdSystem& system, const PdVectorView& rhs,
                  IterateBlocks& sol, bool pretend_singular = false);
  bool factor_and_solve(VozizData& data, const PdSystem& system, const AugRhs& rhs,
                        const AugSolution& sol, bool pretend_singular);
  std::optional<PdPerturbation> shifts_after(SymSolverStatus status, VozizData& data,
                                             Index expected_neg);

  Settings settings_;
  std::unique_ptr<AugSystemSolver> aug_solver_;
  PDPerturbationHandler perturb_handler_;
  bool debug_tags_;

  std::optional<PdSystem::Tags> factor_tags_;  ///< The system that the next two are about.
  bool factored_ = false;                      ///< It has an accepted factor.
  bool quality_raised_ = false;                ///< The solver has agreed to try harder on it.

  OwnedVector reduced_x_;
  OwnedVector reduced_s_;
  IterateBlocks residual_;
  IterateBlocks correction_;
};

}  // namespace tarsel
