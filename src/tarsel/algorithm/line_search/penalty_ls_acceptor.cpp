/*
 * Compares the actual drop of the merit function with the drop that a model predicts for the same
 * step length. Initializing a search builds the model and raises ν if needed, so it has to come
 * before the trial tests. Without a model every trial passes. ν carries over from search to search
 * and falls back only in a reset.
 */
#include "tarsel/algorithm/line_search/penalty_ls_acceptor.h"

#include <algorithm>

#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// A constraint residual r and its change J·Δ along a direction.
struct Linearization {
  OwnedVector value;
  OwnedVector slope;

  /// ‖r + α·J·Δ‖₁.
  [[nodiscard]] double violation(double alpha) const {
    // `axpy` writes in place, and the stored residual must still serve other step lengths.
    const OwnedVector residual = value->make_new_copy();
    residual->axpy(alpha, *slope);
    return residual->asum();
  }
};

}  // namespace

/// A quadratic model of φ and a linear one of the constraints along the search direction.
struct PenaltyLSAcceptor::Model {
  Model(const VozizCalculatedQuantities& cq, const IteratesVector& delta)
      : start{.theta = cq.curr_constraint_violation(), .phi = cq.curr_barrier_obj()},
        slope(cq.curr_grad_barr_t_delta(*delta.x, *delta.s)),
        curvature(cq.curr_step_curvature(*delta.x, *delta.s)),
        c{cq.curr_c().make_new_copy(), cq.curr_jac_c_times_vec(*delta.x)},
        d_minus_s{cq.curr_d_minus_s().make_new_copy(), cq.curr_jac_d_times_vec(*delta.x)} {
    // The residual is d(x) − s, so its change is J_d·Δx − Δs; the initializer supplies only the
    // first term.
    d_minus_s.slope->axpy(-1.0, *delta.s);
  }

  [[nodiscard]] double phi_change(double alpha) const {
    return 0.5 * alpha * alpha * curvature + slope * alpha;
  }
  [[nodiscard]] double theta(double alpha) const {
    return c.violation(alpha) + d_minus_s.violation(alpha);
  }

  Measures start;
  double slope;
  double curvature;
  Linearization c;
  Linearization d_minus_s;
};

PenaltyLSAcceptor::PenaltyLSAcceptor(const Settings& settings)
    : settings_(settings), nu_(settings.nu_init) {}

PenaltyLSAcceptor::~PenaltyLSAcceptor() = default;

void PenaltyLSAcceptor::reset() {
  nu_ = settings_.nu_init;
  model_.reset();
}

void PenaltyLSAcceptor::init_this_line_search(const VozizCalculatedQuantities& cq,
                                              const IteratesVector& delta) {
  model_ = std::make_unique<Model>(cq, delta);
  // A feasible start would divide by zero, and no ν could help there, so ν stays as it is.
  if (model_->start.theta > 0.0) {
    // If the full step removes all of θ, the prediction ν·θ − Δφ reaches ρ·ν·θ from this ν on.
    // With Δφ = 1.8, θ = 2 and ρ = 0.1, `needed` is 1. A negative Δφ leaves ν alone.
    const double needed = model_->phi_change(1.0) / ((1.0 - settings_.rho) * model_->start.theta);
    if (nu_ < needed) nu_ = needed + settings_.nu_inc;
  }
}

double PenaltyLSAcceptor::calculate_alpha_min(const LineSearchReference& /*reference*/) {
  // Zero means that this acceptor sets no lower limit on the step length.
  return 0.0;
}

bool PenaltyLSAcceptor::check_trial_point(double alpha, const LineSearchReference& /*reference*/,
                                          const Measures& trial) {
  if (!model_) return true;
  const auto merit = [this](const Measures& point) { return point.phi + nu_ * point.theta; };
  const Measures& start = model_->start;
  const double predicted = nu_ * (start.theta - model_->theta(alpha)) - model_->phi_change(alpha);
  const double actual = merit(start) - merit(trial);
  // A negative prediction counts as 0, since it would otherwise permit the merit to rise. Both
  // merits use the present ν, so a change of ν between searches does not distort the comparison.
  return compare_le(settings_.eta_penalty * std::max(predicted, 0.0), actual, merit(start));
}

char PenaltyLSAcceptor::update_for_next_iteration(double /*alpha*/,
                                                  const LineSearchReference& /*reference*/,
                                                  const Measures& /*trial*/) {
  return 'h';
}

}  // namespace tarsel
