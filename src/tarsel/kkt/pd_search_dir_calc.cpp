/*
 * Turns the current iterate into Newton steps: one for the barrier problem, an affine one for μ =
 * 0, a centering one and a second-order correction. The four methods share one path: check that
 * data.curr is set, assemble a right-hand side from the quantities in `cq`, let the shared solver
 * fill new blocks, and turn these into an IteratesVector. The affine step feeds into
 * compute_search_direction through data.delta_aff, so it has to be computed first when the
 * corrector is wanted.
 */
#include "tarsel/kkt/pd_search_dir_calc.h"

#include <utility>

#include "base/check.h"
#include "tarsel/kkt/pd_full_space_solver.h"
#include "tarsel/state/calculated_quantities.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {
namespace {

constexpr const char* kNoIterate = "PdSearchDirCalc: VozizData::curr is unset";

/// The residuals of the optimality conditions of the barrier problem.
PdVectorView barrier_residuals(const VozizCalculatedQuantities& cq) {
  PdVectorView rhs;
  rhs.x = &cq.curr_grad_lag_with_damping_x();
  rhs.s = &cq.curr_grad_lag_with_damping_s();
  rhs.y_c = &cq.curr_c();
  rhs.y_d = &cq.curr_d_minus_s();
  for (const BoundKind kind : kBoundKinds) rhs.multiplier(kind) = &cq.curr_relaxed_compl(kind);
  return rhs;
}

/// slack ∘ multiplier − μ, plus the product of their steps along `affine`.
OwnedVector corrected_complementarity(const VozizCalculatedQuantities& cq, BoundKind kind,
                                      const IteratesVector& affine) {
  // One buffer goes through three stages: the slack step along `affine`, its product with the
  // multiplier step, then the sum with the relaxed complementarity. With a slack step of 0.5, a
  // multiplier step of −0.2 and a relaxed complementarity of 0.3, the entry is −0.1 + 0.3 = 0.2.
  OwnedVector result = affine.multiplier(kind)->make_new();
  cq.compute_slack_step(kind, affine, *result);
  result->element_wise_multiply(*affine.multiplier(kind));
  result->axpy(1.0, cq.curr_relaxed_compl(kind));
  return result;
}

OwnedVector scaled(double factor, const Vector& vector) {
  OwnedVector result = vector.make_new();
  result->add_one_vector(factor, vector, 0.0);
  return result;
}

}  // namespace

bool PdSearchDirCalc::compute_search_direction(VozizData& data, const VozizCalculatedQuantities& cq,
                                               const VozizNlp& nlp) {
  base::check(data.curr.has_value(), kNoIterate);
  PdVectorView rhs = barrier_residuals(cq);
  // `rhs` holds bare pointers, so the corrected blocks are owned at this level, where they live
  // until the solve has returned.
  PerBoundKind<OwnedVector> corrected;
  if (mehrotra_algorithm_ && data.delta_aff) {
    for (const BoundKind kind : kBoundKinds) {
      corrected[kind] = corrected_complementarity(cq, kind, *data.delta_aff);
      rhs.multiplier(kind) = corrected[kind].get();
    }
  }

  // Refinement starts from the previous solution, of which the stored step is the negative.
  IterateBlocks step = data.curr->make_new();
  // Without a stored step the new blocks hold nothing to start from, and the solver must not be
  // told to improve on them.
  const bool improve_solution = data.delta.has_value();
  if (improve_solution) step.add_one_vector(-1.0, *data.delta, 0.0);
  // The right-hand side is the residual itself; the factor −1.0 makes the solution a step against
  // it.
  if (!pd_solver_->solve(data, cq, nlp, -1.0, 0.0, rhs, step, /*allow_inexact=*/false,
                         improve_solution)) {
    return false;
  }
  data.delta = IteratesVector::from_blocks(std::move(step));
  return true;
}

bool PdSearchDirCalc::compute_affine_direction(VozizData& data, const VozizCalculatedQuantities& cq,
                                               const VozizNlp& nlp) {
  base::check(data.curr.has_value(), kNoIterate);
  PdVectorView rhs;
  // The damping and the relaxation of the complementarity are the terms that carry μ, so the
  // undamped gradients and the plain products stand here.
  rhs.x = &cq.curr_grad_lag_x();
  rhs.s = &cq.curr_grad_lag_s();
  rhs.y_c = &cq.curr_c();
  rhs.y_d = &cq.curr_d_minus_s();
  for (const BoundKind kind : kBoundKinds) rhs.multiplier(kind) = &cq.curr_compl(kind);

  IterateBlocks step = data.curr->make_new();
  if (!pd_solver_->solve(data, cq, nlp, -1.0, 0.0, rhs, step, /*allow_inexact=*/true,
                         /*improve_solution=*/false)) {
    return false;
  }
  data.delta_aff = IteratesVector::from_blocks(std::move(step));
  return true;
}

bool PdSearchDirCalc::compute_centering_direction(VozizData& data,
                                                  const VozizCalculatedQuantities& cq,
                                                  const VozizNlp& nlp) {
  base::check(data.curr.has_value(), kNoIterate);
  const double average = cq.curr_avrg_compl();
  IterateBlocks rhs = data.curr->make_new();
  // The blocks are the part of the negated residual that is proportional to μ, taken at μ =
  // average. The sign is therefore already in them, and the solve below uses 1.0 instead of −1.0.
  // With an average of 0.01 and a damping entry of 1, the x entry is −0.01, while the bound
  // entries are +0.01.
  rhs.x->add_one_vector(-average, cq.curr_damping_term_x(), 0.0);
  rhs.s->add_one_vector(-average, cq.curr_damping_term_s(), 0.0);
  // The constraint residuals do not depend on μ.
  rhs.y_c->set(0.0);
  rhs.y_d->set(0.0);
  for (const BoundKind kind : kBoundKinds) rhs.multiplier(kind)->set(average);

  IterateBlocks step = data.curr->make_new();
  if (!pd_solver_->solve(data, cq, nlp, 1.0, 0.0, rhs, step, /*allow_inexact=*/true,
                         /*improve_solution=*/false)) {
    return false;
  }
  data.delta_cen = IteratesVector::from_blocks(std::move(step));
  return true;
}

std::optional<IteratesVector> PdSearchDirCalc::compute_soc_step(
    VozizData& data, const VozizCalculatedQuantities& cq, const VozizNlp& nlp, const Vector& c_soc,
    const Vector& dms_soc, double alpha_soc, int soc_method) {
  base::check(data.curr.has_value(), "PdSearchDirCalc::compute_soc_step: curr is unset");
  PdVectorView rhs = barrier_residuals(cq);
  rhs.y_c = &c_soc;
  rhs.y_d = &dms_soc;
  // Declared outside the branch because `rhs` may point at them during the solve.
  OwnedVector scaled_x;
  OwnedVector scaled_s;
  // Any other method leaves the gradient blocks as they are, and the bound blocks stay unscaled in
  // either case. With alpha_soc = 0.5 a gradient entry of 4 enters as 2.
  if (soc_method == 1) {
    scaled_x = scaled(alpha_soc, *rhs.x);
    scaled_s = scaled(alpha_soc, *rhs.s);
    rhs.x = scaled_x.get();
    rhs.s = scaled_s.get();
  }

  IterateBlocks step = data.curr->make_new();
  if (!pd_solver_->solve(data, cq, nlp, -1.0, 0.0, rhs, step, /*allow_inexact=*/false,
                         /*improve_solution=*/false)) {
    return std::nullopt;
  }
  return IteratesVector::from_blocks(std::move(step));
}

}  // namespace tarsel
