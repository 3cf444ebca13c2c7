/*
 * Solves the full primal-dual system by reducing it to an augmented system, solving that, and
 * recovering the bound multipliers from the result. `solve` compares the operand tags first and
 * drops the factor if one has changed; `solve_once` then either reuses the factor or runs the
 * inertia-correction loop to get a new one. Refinement calls `solve_once` again with the residual
 * as right-hand side, and a stall escalates to higher quality or a deliberate shift. The batch
 * path never factors: it works only after a `solve` has left a factor for the same operands.
 */
#include "tarsel/kkt/pd_full_space_solver.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/extrema.h"
#include "tarsel/observability/debug_switch.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {
namespace {

AugSolution augmented_part(IterateBlocks& blocks) {
  return {*blocks.x, *blocks.s, *blocks.y_c, *blocks.y_d};
}

void scale(IterateBlocks& out, double a) {
  // Scaling by 1 would change nothing, and blocks without entries are left out below.
  if (a == 1.0) return;
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    if (out.block(i)->dim() > 0) out.block(i)->scal(a);
  }
}

}  // namespace

PdFullSpaceSolver::PdFullSpaceSolver(std::unique_ptr<AugSystemSolver> aug_solver,
                                     const Settings& settings)
    : settings_(settings),
      aug_solver_(std::move(aug_solver)),
      debug_tags_(debug_switch_is_on("TARSEL_DBG_PD_TAGS", log::kLinsol)) {}

bool PdFullSpaceSolver::solve(VozizData& data, const VozizCalculatedQuantities& cq,
                              const VozizNlp& nlp, double alpha, double beta,
                              const PdVectorView& rhs, IterateBlocks& res, bool allow_inexact,
                              bool improve_solution) {
  base::check(data.w != nullptr, "PdFullSpaceSolver::solve: VozizData::w is unset");
  base::check(data.curr.has_value(), "PdFullSpaceSolver::solve: VozizData::curr is unset");
  const PdSystem system(*data.w, cq, nlp);
  forget_factor_if_changed(system.tags());
  // `reduced_s_` is assigned last of the four work vectors, so once it is set the others are too.
  if (!reduced_s_) {
    residual_ = res.make_new();
    correction_ = res.make_new();
    reduced_x_ = res.x->make_new();
    reduced_s_ = res.s->make_new();
  }
  // The solve below overwrites `res`, so its old value is kept for the β term. With α = −1 and β =
  // 1 the result is incoming − K⁻¹·rhs.
  const IterateBlocks incoming = beta != 0.0 ? res.copy() : IterateBlocks();

  // With both flags set, `res` itself is taken as the solution and nothing is factored or solved.
  const bool solved = allow_inexact ? improve_solution || solve_once(data, system, rhs, res)
                                    : solve_refined(data, system, rhs, res, improve_solution);
  if (!solved || !std::isfinite(PdVectorView(res).amax())) return false;

  scale(res, alpha);
  if (beta != 0.0) res.axpy(beta, incoming);
  return true;
}

std::optional<bool> PdFullSpaceSolver::solve_many_with_current_factor(
    const VozizData& data, const VozizCalculatedQuantities& cq, const VozizNlp& nlp,
    std::size_t nrhs, std::span<const double> rhs, std::span<double> out) {
  // This comes before the divisions by `nrhs` below.
  if (nrhs == 0) return true;
  if (!data.curr) return std::nullopt;
  const std::size_t full_dim = PdVectorView(*data.curr).dim();
  // Dividing avoids a product that could overflow. For three vectors of length 5, `rhs` must hold
  // 15 numbers: 16 leaves a remainder and 12 gives length 4, and both are refused.
  if (rhs.size() % nrhs != 0 || rhs.size() / nrhs != full_dim || out.size() != rhs.size()) {
    return false;
  }
  if (!data.w || !factored_) return std::nullopt;
  const PdSystem system(*data.w, cq, nlp);
  if (system.tags() != factor_tags_) return std::nullopt;

  // Borrows the refinement's work vectors. They exist because `factored_` is set only inside
  // `solve`, after they are allocated.
  IterateBlocks& one_rhs = residual_;
  IterateBlocks& one_sol = correction_;
  const std::size_t aug_dim = data.curr->primal_count() + data.curr->constraint_count();
  // The batch is solved in place: the buffer holds the reduced right-hand sides before the call
  // and the augmented solutions after it.
  std::vector<double> storage(aug_dim * nrhs);
  const std::span<double> reduced = storage;
  for (std::size_t k = 0; k < nrhs; ++k) {
    write_flat(one_rhs, rhs.subspan(k * full_dim));
    read_flat(system.reduce(one_rhs, *reduced_x_, *reduced_s_), reduced.subspan(k * aug_dim));
  }

  const std::optional<SymSolverStatus> status = aug_solver_->multi_solve_flat(
      system.augmented(perturb_handler_.current_perturbation()), reduced, nrhs);
  if (!status) return std::nullopt;
  if (*status != SymSolverStatus::Success) return false;

  for (std::size_t k = 0; k < nrhs; ++k) {
    // The full right-hand side is loaded again, since the first loop left the last one here and
    // the multiplier recovery needs the one that belongs to solution k.
    write_flat(one_rhs, rhs.subspan(k * full_dim));
    write_flat(augmented_part(one_sol), reduced.subspan(k * aug_dim));
    system.recover_bound_multipliers(one_rhs, one_sol);
    read_flat(one_sol, out.subspan(k * full_dim));
  }
  return base::all_finite(out);
}

void PdFullSpaceSolver::forget_factor_if_changed(const PdSystem::Tags& tags) {
  // Unchanged tags keep the factor and the raised quality. A change resets both, so a new system
  // may ask for higher quality once more.
  if (factor_tags_ == tags) return;
  if (debug_tags_) log_changed_operands(tags);
  factor_tags_ = tags;
  factored_ = false;
  quality_raised_ = false;
}

void PdFullSpaceSolver::log_changed_operands(const PdSystem::Tags& tags) const {
  if (!factor_tags_) {
    log::debug(log::kLinsol, "[TS_PD_TAGS] cache_miss first_solve");
    return;
  }
  std::string diffs;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const Tag stored = (*factor_tags_)[i];
    if (stored == tags[i]) continue;
    diffs += base::format(" {}(Tag({})→Tag({}))", PdSystem::kOperandNames[i], stored.value,
                          tags[i].value);
  }
  log::debug(log::kLinsol, "[TS_PD_TAGS] cache_miss diffs:{}", diffs);
}

// A stall is met first with a better factorization ("q"). Failing that, the solution is accepted
// if it is nearly good enough ("S"), and otherwise the matrix is treated as singular, once ("s").
bool PdFullSpaceSolver::solve_refined(VozizData& data, const PdSystem& system,
                                      const PdVectorView& rhs, IterateBlocks& res,
                                      bool improve_solution) {
  if (!improve_solution && !solve_once(data, system, rhs, res)) return false;
  bool pretend_singular = false;
  while (true) {
    const std::optional<Refinement> refinement = refine(data, system, rhs, res);
    if (!refinement) return false;
    // After the pretended singularity a second stall is accepted, which ends the loop. Quality can
    // also be raised only once per system, so at most three refinements run.
    if (!refinement->stalled || pretend_singular) return true;

    if (!raise_quality(data)) {
      // With the default settings a stall at 3e-8 misses the goal of 1e-10 but is below 1e-5 and
      // is accepted. One at 2e-3 leads to a new factorization with shifts.
      if (refinement->ratio < settings_.residual_ratio_singular) {
        data.info_string += "S";
        return true;
      }
      data.info_string += "s";
      pretend_singular = true;
    }
    if (!solve_once(data, system, rhs, res, pretend_singular)) return false;
  }
}

std::optional<PdFullSpaceSolver::Refinement> PdFullSpaceSolver::refine(VozizData& data,
                                                                       const PdSystem& system,
                                                                       const PdVectorView& rhs,
                                                                       IterateBlocks& res) {
  const auto measure = [&] {
    system.compute_residuals(perturb_handler_.current_perturbation(), rhs, res, residual_);
    return compute_residual_ratio(rhs, res, residual_);
  };

  double ratio = measure();
  for (int step = 1; step <= settings_.min_refinement_steps || ratio > settings_.residual_ratio_max;
       ++step) {
    if (!solve_once(data, system, residual_, correction_)) return std::nullopt;
    // Subtracting is right because the residual has the sign of K·res − rhs.
    res.axpy(-1.0, correction_);
    // The new ratio is measured before the exchange hands back the old one, so the two can be
    // compared below.
    const double previous = std::exchange(ratio, measure());

    // The minimum steps run even if the goal is met, and no stall is declared during them.
    if (ratio <= settings_.residual_ratio_max || step <= settings_.min_refinement_steps) continue;
    // With the default limit of 10 the count gives up at step 11, after that step's correction has
    // been added. Sooner, a ratio that stays at 1e-6 exceeds 0.999999999 times its predecessor and
    // counts as stalled.
    if (step > settings_.max_refinement_steps ||
        ratio > settings_.residual_improvement_factor * previous) {
      return Refinement{.ratio = ratio, .stalled = true};
    }
  }
  return Refinement{.ratio = ratio, .stalled = false};
}

bool PdFullSpaceSolver::raise_quality(VozizData& data) {
  // A second request for the same system is refused, which keeps the callers' retries finite.
  if (quality_raised_) return false;
  quality_raised_ = aug_solver_->increase_quality();
  if (quality_raised_) data.info_string += "q";
  return quality_raised_;
}

bool PdFullSpaceSolver::solve_once(VozizData& data, const PdSystem& system, const PdVectorView& rhs,
                                   IterateBlocks& sol, bool pretend_singular) {
  const AugRhs aug_rhs = system.reduce(rhs, *reduced_x_, *reduced_s_);
  const AugSolution aug_sol = augmented_part(sol);
  if (factored_ && !pretend_singular) {
    const AugSystem augmented = system.augmented(perturb_handler_.current_perturbation());
    if (aug_solver_->resolve(augmented, aug_rhs, aug_sol) != SymSolverStatus::Success) return false;
  } else {
    // Cleared before the attempt, so that a failure does not leave the solver claiming a factor.
    factored_ = false;
    if (!factor_and_solve(data, system, aug_rhs, aug_sol, pretend_singular)) return false;
    factored_ = true;
  }
  data.perturbation = perturb_handler_.current_perturbation();
  // Needs the augmented solution already in `sol`, from which the remaining blocks are computed.
  system.recover_bound_multipliers(rhs, sol);
  return true;
}

// Inertia correction: shift the matrix until it has one negative eigenvalue for each constraint.
bool PdFullSpaceSolver::factor_and_solve(VozizData& data, const PdSystem& system, const AugRhs& rhs,
                                         const AugSolution& sol, bool pretend_singular) {
  const Index expected_neg = system.constraint_count();
  std::optional<PdPerturbation> shifts = perturb_handler_.perturb_for_new_system(data);
  // The handler must first be told of the new system; only then is it asked for the shifts that
  // would follow a singular result.
  if (shifts && pretend_singular) {
    shifts = shifts_after(SymSolverStatus::Singular, data, expected_neg);
  }
  int calls_again = 0;
  // An empty value means that the handler has no further shifts to offer, and the solve fails.
  while (shifts) {
    const SymSolverStatus status = aug_solver_->solve(system.augmented(*shifts), rhs, sol,
                                                      /*check_neg_evals=*/true, expected_neg);
    if (status == SymSolverStatus::Success) return true;
    // Counts consecutive requests only: any other status sets it back to zero.
    calls_again = status == SymSolverStatus::CallAgain ? calls_again + 1 : 0;
    if (status == SymSolverStatus::FatalError || calls_again == kMaxCallAgainAttempts) return false;
    shifts = shifts_after(status, data, expected_neg);
  }
  return false;
}

std::optional<PdPerturbation> PdFullSpaceSolver::shifts_after(SymSolverStatus status,
                                                              VozizData& data, Index expected_neg) {
  // The solver asked for a repeat of the same matrix, so the shifts stay as they are.
  if (status == SymSolverStatus::CallAgain) return perturb_handler_.current_perturbation();
  if (status == SymSolverStatus::Singular) {
    // Without constraints there can be no dependent ones, so the case is handled like wrong
    // inertia.
    return expected_neg > 0 ? perturb_handler_.perturb_for_singularity(data)
                            : perturb_handler_.perturb_for_wrong_inertia(data);
  }
  // With three constraints, five negative eigenvalues are two too many. Exactly three can also
  // arrive here: the low-rank solver may reject its small matrix although the wrapped solver's
  // count is right.
  if (aug_solver_->number_of_neg_evals() >= expected_neg) {
    return perturb_handler_.perturb_for_wrong_inertia(data);
  }

  // Too few negative eigenvalues mean inaccurate pivots or dependent constraints.
  if (raise_quality(data)) return perturb_handler_.current_perturbation();
  const std::optional<PdPerturbation> shifts = perturb_handler_.perturb_for_singularity(data);
  // The mark is added only if the handler still had shifts to give.
  if (shifts) data.info_string += "a";
  return shifts;
}

}  // namespace tarsel
