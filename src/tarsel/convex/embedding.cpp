#include "tarsel/convex/embedding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "tarsel/convex/certificate.h"
#include "tarsel/convex/cones/nonneg.h"

namespace tarsel::convex {
namespace {

/// to += alpha·from in the blocks that have rows in the KKT matrix.
void add_variables(double alpha, const Direction& from, Direction& to) {
  axpy(alpha, from.x, to.x);
  axpy(alpha, from.y, to.y);
  axpy(alpha, from.z, to.z);
}

}  // namespace

Embedding::Embedding(const ConicModel& model, const ConvexSettings& settings, KktSetup kkt,
                     Refinement refinement)
    : model_(model),
      settings_(settings),
      kkt_(std::move(kkt)),
      refinement_(refinement),
      scaling_(model.cone),
      iterate_(self_dual_start(model)),
      residuals_(model.problem),
      constant_(iterate_),
      affine_(iterate_),
      w_(model.problem.m_ineq()),
      rhs_(kkt_.dim()) {}

bool Embedding::measure() {
  residuals_.update(model_, iterate_);
  const double products = dot(iterate_.s, iterate_.z) + iterate_.tau * iterate_.kappa;
  mu_ = products / static_cast<double>(model_.cone.degree() + 1);
  return std::isfinite(mu_) &&
         std::isfinite(worst_of(residuals_.primal, residuals_.dual, residuals_.gap));
}

std::optional<ConvexStatus> Embedding::certificate() const {
  return check_infeasibility(model_.cone, iterate_, residuals_, settings_.infeas_tol);
}

bool Embedding::update_scaling() { return scaling_.update(iterate_.s, iterate_.z); }

void Embedding::set_cone_blocks(double delta_cone) {
  kkt_.system().set_cone_blocks(scaling_, delta_cone);
}

// Near a solution the constant solution is the iterate over τ but for a term of order μ, and on
// that term alone hangs the coefficient of Δτ. So it is that term which is solved for: its
// right-hand side, (−c, b, h) − K·(x, y, z)/τ, follows from the residuals without cancellation.
std::optional<double> Embedding::solve_constant() {
  const double tau = iterate_.tau;
  scaling_.centering_ds(0.0, iterate_.s, iterate_.z, w_);
  axpy(1.0, iterate_.s, w_);
  kkt_rhs(residuals_, w_, rhs_);
  kkt_.system().subtract_regularization(iterate_.x, iterate_.y, iterate_.z, rhs_);
  scale(1.0 / tau, rhs_);

  const std::optional<double> residual = solve(constant_);
  tau_pivot_ = gap_slope(constant_) + (residuals_.r_tau - 2.0 * iterate_.kappa) / tau;
  add_variables(1.0 / tau, iterate_, constant_);
  return residual;
}

std::optional<double> Embedding::predict() {
  if (!centering_direction(0.0, affine_)) return std::nullopt;
  if (!(mu_ > 0.0)) return 0.0;
  const double progress = mu_after(step_length(affine_), affine_) / mu_;
  return progress * progress * progress;
}

bool Embedding::centering_direction(double target, Direction& direction) {
  scaling_.centering_ds(target, iterate_.s, iterate_.z, w_);
  kkt_rhs(residuals_, w_, rhs_);
  return complete(w_, iterate_.tau * iterate_.kappa - target, 1.0, direction);
}

bool Embedding::combined_direction(double target, Direction& direction) {
  scaling_.combined_ds(target, iterate_.s, iterate_.z, affine_.s, affine_.z, w_);
  kkt_rhs(residuals_, w_, rhs_);
  const double d_kappa = iterate_.tau * iterate_.kappa + affine_.tau * affine_.kappa - target;
  return complete(w_, d_kappa, 1.0, direction);
}

bool Embedding::complementarity_direction(ConstSlice w, double d_kappa, Direction& direction) {
  std::ranges::fill(rhs_, 0.0);
  std::ranges::copy(w, Slice(rhs_).subspan(model_.problem.n + model_.problem.m_eq()).begin());
  return complete(w, d_kappa, 0.0, direction);
}

std::optional<double> Embedding::solve(Direction& direction) {
  std::optional<double> residual;
  if (refinement_ == Refinement::Iterative) {
    residual = kkt_.hsde_solve(rhs_);
  } else if (kkt_.solve(rhs_)) {
    residual = 0.0;
  }
  split_direction(rhs_, direction);
  return residual;
}

bool Embedding::complete(ConstSlice w, double d_kappa, double reduction, Direction& direction) {
  if (!solve(direction)) return false;
  const double r_tau = reduction * residuals_.r_tau;
  direction.tau = (d_kappa / iterate_.tau - r_tau - gap_slope(direction)) / tau_pivot_;
  direction.kappa = -(d_kappa + iterate_.kappa * direction.tau) / iterate_.tau;
  add_variables(direction.tau, constant_, direction);
  scaling_.recover_ds(w, direction.z, direction.s);
  recover_coupled_ds(reduction, direction);
  // Every entry of both solutions enters Δτ, so one that is not finite shows here.
  return std::isfinite(direction.tau) && std::isfinite(tau_pivot_);
}

// Where H is not diagonal, the rounding of H·Δz grows as 1/μ and would go straight into r_z. The
// block's own rows of the KKT system give the same Δs without it.
void Embedding::recover_coupled_ds(double reduction, Direction& direction) const {
  const double delta_cone = kkt_.system().cone_regularization();
  for (const ConeBlock& block : model_.cone.blocks()) {
    if (block.shape == KktShape::Diag) continue;
    for (std::size_t i = block.offset; i < block.offset + block.length; ++i) {
      direction.s[i] = direction.tau * model_.problem.h[i] - reduction * residuals_.r_z[i] -
                       model_.G.row_dot(i, direction.x) + delta_cone * direction.z[i];
    }
  }
}

double Embedding::gap_slope(const Direction& direction) const {
  const ConvexProblem& problem = model_.problem;
  return dot(problem.c, direction.x) + 2.0 / iterate_.tau * dot(residuals_.Px, direction.x) +
         dot(problem.b, direction.y) + dot(problem.h, direction.z);
}

double Embedding::step_length(const Direction& direction) const {
  const double fraction = settings_.step_fraction;
  const double limit =
      nonneg_step_to_boundary(std::array{iterate_.tau, iterate_.kappa},
                              std::array{direction.tau, direction.kappa}, fraction);
  return scaling_.step_length(limit, iterate_.s, direction.s, iterate_.z, direction.z, fraction);
}

double Embedding::mu_after(double alpha, const Direction& direction) const {
  const double pair =
      (iterate_.tau + alpha * direction.tau) * (iterate_.kappa + alpha * direction.kappa);
  const double products = pair + complementarity_after(iterate_, alpha, alpha, direction);
  return products / static_cast<double>(model_.cone.degree() + 1);
}

}  // namespace tarsel::convex
