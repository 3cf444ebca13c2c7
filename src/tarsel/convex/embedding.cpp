#include "tarsel/convex/embedding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "tarsel/convex/certificate.h"
#include "tarsel/convex/cones/nonneg.h"

namespace tarsel::convex {

Embedding::Embedding(const ConicModel& model, const ConvexSettings& settings, KktSetup kkt,
                     Refinement refinement)
    : model_(model),
      settings_(settings),
      kkt_(std::move(kkt)),
      refinement_(refinement),
      scaling_(model.cone),
      iterate_(model),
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

std::optional<double> Embedding::solve_constant() {
  const ConvexProblem& problem = model_.problem;
  auto entry = rhs_.begin();
  for (const double c : problem.c) *entry++ = -c;
  entry = std::ranges::copy(problem.b, entry).out;
  entry = std::ranges::copy(problem.h, entry).out;
  std::fill(entry, rhs_.end(), 0.0);

  const std::optional<double> residual = solve(constant_);
  const double tau = iterate_.tau;
  tau_pivot_ = gap_slope(constant_) - iterate_.kappa / tau - residuals_.xPx / tau / tau;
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
  return complete(w_, iterate_.tau * iterate_.kappa - target, residuals_.r_tau, direction);
}

bool Embedding::combined_direction(double target, Direction& direction) {
  scaling_.combined_ds(target, iterate_.s, iterate_.z, affine_.s, affine_.z, w_);
  kkt_rhs(residuals_, w_, rhs_);
  const double d_kappa = iterate_.tau * iterate_.kappa + affine_.tau * affine_.kappa - target;
  return complete(w_, d_kappa, residuals_.r_tau, direction);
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

bool Embedding::complete(ConstSlice w, double d_kappa, double r_tau, Direction& direction) {
  if (!solve(direction)) return false;
  direction.tau = (d_kappa / iterate_.tau - r_tau - gap_slope(direction)) / tau_pivot_;
  direction.kappa = -(d_kappa + iterate_.kappa * direction.tau) / iterate_.tau;
  axpy(direction.tau, constant_.x, direction.x);
  axpy(direction.tau, constant_.y, direction.y);
  axpy(direction.tau, constant_.z, direction.z);
  scaling_.recover_ds(w, direction.z, direction.s);
  // Every entry of both solutions enters Δτ, so one that is not finite shows here.
  return std::isfinite(direction.tau) && std::isfinite(tau_pivot_);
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
