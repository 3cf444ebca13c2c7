/*
 * Reduces the primal-dual system to the smaller augmented one and leads its solution back. A
 * caller passes the result of reduce() with that of augmented() to a solver, then has
 * recover_bound_multipliers() fill in the bound blocks from the solved x and s.
 * compute_residuals() multiplies out the unreduced system, so it also shows errors that the
 * elimination brought in, and compute_residual_ratio() scales them to one number. The operands are
 * borrowed, so they must outlive the object.
 */
#include "tarsel/kkt/pd_system.h"

#include <cstddef>
#include <span>

#include "base/extrema.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// A solution larger than this multiple of the right-hand side excuses no larger residual.
constexpr double kLargestSolutionGrowth = 1e6;

}  // namespace

PdSystem::PdSystem(const SymMatrix& w, const VozizCalculatedQuantities& cq, const VozizNlp& nlp)
    : w_(w),
      j_c_(cq.curr_jac_c()),
      j_d_(cq.curr_jac_d()),
      sigma_x_(cq.curr_sigma_x()),
      sigma_s_(cq.curr_sigma_s()) {
  // require_curr() is read here, so `cq` needs a current iterate. The addresses of its vectors are
  // kept, not their values.
  for (const BoundKind kind : kBoundKinds) {
    bounds_[kind] = {.expansion = &bound_expansion(nlp, kind),
                     .slack = &cq.curr_slack(kind),
                     .multiplier = cq.require_curr().multiplier(kind).get()};
  }
}

PdSystem::Tags PdSystem::tags() const {
  Tags tags;
  // The order has to match kOperandNames: three matrices, four multipliers, four slacks and two
  // sigmas make 13. A new operand needs an entry in both places.
  auto next = tags.begin();
  *next++ = w_.tag();
  *next++ = j_c_.tag();
  *next++ = j_d_.tag();
  for (const BoundGroup& group : bounds_) *next++ = group.multiplier->tag();
  for (const BoundGroup& group : bounds_) *next++ = group.slack->tag();
  *next++ = sigma_x_.tag();
  *next++ = sigma_s_.tag();
  return tags;
}

Index PdSystem::constraint_count() const { return j_c_.n_rows() + j_d_.n_rows(); }

AugSystem PdSystem::augmented(const PdPerturbation& shifts) const {
  return {.J_c = j_c_,
          .J_d = j_d_,
          .W = &w_,
          .D_x = &sigma_x_,
          .delta_x = shifts.delta_x,
          .D_s = &sigma_s_,
          .delta_s = shifts.delta_s,
          .delta_c = shifts.delta_c,
          .delta_d = shifts.delta_d};
}

// Eliminating the bound rows changes the x and s rows alone, so the constraint blocks are passed
// through.
AugRhs PdSystem::reduce(const PdVectorView& rhs, Vector& work_x, Vector& work_s) const {
  return {reduce_block(kBoundsOfX, rhs, work_x), reduce_block(kBoundsOfS, rhs, work_s), *rhs.y_c,
          *rhs.y_d};
}

// r.primal + P_L·(r.z_L / slack_L) − P_U·(r.z_U / slack_U).
const Vector& PdSystem::reduce_block(BoundPair pair, const PdVectorView& rhs, Vector& work) const {
  const Vector& primal = *rhs.primal(pair.front());
  // Without bounds there is nothing to add, and the caller's own block is returned uncopied. The
  // result can thus refer to `rhs` or to `work`, and both must stay unchanged while it is in use.
  if (bounds_[pair.front()].empty() && bounds_[pair.back()].empty()) return primal;
  work.copy(primal);
  for (const BoundKind kind : pair) {
    const BoundGroup& group = bounds_[kind];
    if (group.empty()) continue;
    // The sign is + for lower and − for upper bounds. With a primal entry of 1, a lower bound with
    // r.z = 0.6 and slack 0.2 gives 1 + 3 = 4.
    group.expansion->add_mult_quotient(slack_sign(kind), *group.slack, *rhs.multiplier(kind), work);
  }
  return work;
}

void PdSystem::recover_bound_multipliers(const PdVectorView& rhs, IterateBlocks& sol) const {
  for (const BoundKind kind : kBoundKinds) {
    const BoundGroup& group = bounds_[kind];
    if (group.empty()) continue;
    // Solves the bound row for u.z, which needs the primal blocks of `sol` in place. For a lower
    // bound it is (r.z − z·u.x) / slack: with r.z = 0.3, z = 2, u.x = 0.1 and slack 0.5 that is
    // 0.1 / 0.5 = 0.2.
    group.expansion->trans_mult_combine(-slack_sign(kind), *group.slack, *rhs.multiplier(kind),
                                        *group.multiplier, *sol.primal(kind),
                                        *sol.multiplier(kind));
  }
}

void PdSystem::compute_residuals(const PdPerturbation& shifts, const PdVectorView& rhs,
                                 const PdVectorView& u, IterateBlocks& resid) const {
  // The factor 0.0 overwrites what resid.x held; the later products add to it, so this one has to
  // come first.
  w_.mult_vector(1.0, *u.x, 0.0, *resid.x);
  if (j_c_.n_rows() > 0) {
    j_c_.trans_mult_vector(1.0, *u.y_c, 1.0, *resid.x);

    j_c_.mult_vector(1.0, *u.x, 0.0, *resid.y_c);
    resid.y_c->add_two_vectors(-shifts.delta_c, *u.y_c, -1.0, *rhs.y_c, 1.0);
  }
  if (j_d_.n_rows() > 0) {
    j_d_.trans_mult_vector(1.0, *u.y_d, 1.0, *resid.x);

    // No matrix product starts this row, so it is cleared before the multipliers are added.
    resid.s->set(0.0);
    add_bound_multipliers(kBoundsOfS, u, *resid.s);
    resid.s->add_two_vectors(-1.0, *u.y_d, -1.0, *rhs.s, 1.0);
    if (shifts.delta_s != 0.0) resid.s->axpy(shifts.delta_s, *u.s);

    j_d_.mult_vector(1.0, *u.x, 0.0, *resid.y_d);
    resid.y_d->add_two_vectors(-1.0, *u.s, -1.0, *rhs.y_d, 1.0);
    // The call above already spends its two operands on u.s and rhs.y_d, which leaves the shift a
    // step of its own.
    if (shifts.delta_d != 0.0) resid.y_d->axpy(-shifts.delta_d, *u.y_d);
  }
  add_bound_multipliers(kBoundsOfX, u, *resid.x);
  // Subtracts the right-hand side once the matrix and bound terms are in, keeping them through the
  // last factor 1.0.
  resid.x->add_two_vectors(shifts.delta_x, *u.x, -1.0, *rhs.x, 1.0);

  for (const BoundKind kind : kBoundKinds) {
    if (!bounds_[kind].empty()) compute_bound_residual(kind, rhs, u, *resid.multiplier(kind));
  }
}

// out ← out − P_L·u.z_L + P_U·u.z_U.
void PdSystem::add_bound_multipliers(BoundPair pair, const PdVectorView& u, Vector& out) const {
  for (const BoundKind kind : pair) {
    if (bounds_[kind].empty()) continue;
    bounds_[kind].expansion->mult_vector(-slack_sign(kind), *u.multiplier(kind), 1.0, out);
  }
}

void PdSystem::compute_bound_residual(BoundKind kind, const PdVectorView& rhs,
                                      const PdVectorView& u, Vector& resid) const {
  const BoundGroup& group = bounds_[kind];
  // `resid` first holds the signed step of the slack, which the loop below reads before it
  // overwrites the entry.
  group.expansion->trans_mult_vector(slack_sign(kind), *u.primal(kind), 0.0, resid);

  const std::span<DenseVector> blocks = dense_blocks_mut(resid);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto entries = [b](const Vector* vector) { return dense_blocks(*vector)[b].values(); };
    const std::span<const double> z = entries(group.multiplier);
    const std::span<const double> slack = entries(group.slack);
    const std::span<const double> z_step = entries(u.multiplier(kind));
    const std::span<const double> r = entries(rhs.multiplier(kind));
    const std::span<double> out = blocks[b].values_mut();
    for (std::size_t i = 0; i < out.size(); ++i) {
      // With z = 2, a slack step of 0.1, r = 0.25, slack 0.5 and a multiplier step of 0.2, the
      // residual is 0.2 − 0.25 + 0.1 = 0.05.
      out[i] = z[i] * out[i] - r[i] + slack[i] * z_step[i];
    }
  }
}

double compute_residual_ratio(const PdVectorView& rhs, const PdVectorView& u,
                              const PdVectorView& resid) {
  const double rhs_norm = rhs.amax();
  const double u_norm = u.amax();
  // Avoids 0/0 when both norms vanish.
  if (rhs_norm + u_norm == 0.0) return resid.amax();
  // With ‖rhs‖ = 1e-3 and ‖u‖ = 1e5 the cap of 1e3 applies, so a residual of 1e-2 gives a ratio of
  // about 1e-5.
  return resid.amax() /
         (rhs_norm + base::min_ignoring_nan(u_norm, kLargestSolutionGrowth * rhs_norm));
}

}  // namespace tarsel
