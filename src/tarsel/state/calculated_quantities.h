#pragma once

#include <cstddef>
#include <optional>

#include "base/check.h"
#include "tarsel/common/types.h"
#include "tarsel/linalg/matrix.h"
#include "tarsel/linalg/vector.h"
#include "tarsel/state/bound_kind.h"
#include "tarsel/state/iterates_vector.h"
#include "tarsel/state/point_cache.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {

/// Bounds that have been moved away from a trial point, so that its slacks are of a safe size.
struct AdjustedBounds {
  OwnedVector x_l;
  OwnedVector x_u;
  OwnedVector d_l;
  OwnedVector d_u;
  std::size_t count = 0;  ///< How many have moved.
};

/// Everything that follows from the current and the trial iterate, computed when first asked for.
///
/// A reference stays good until the same quantity is asked for after its inputs have changed, and
/// the tag of a vector stays the same just as long. The Lagrangian has the gradients
///
///     ∇ₓL = ∇f + J_cᵀ·y_c + J_dᵀ·y_d − P_xL·z_l + P_xU·z_u,    ∇ₛL = −y_d − P_dL·v_l + P_dU·v_u.
class VozizCalculatedQuantities {
 public:
  struct Settings {
    double s_max = 100.0;         ///< Larger average multipliers scale the optimality error down.
    double kappa_d = 1e-5;        ///< Weight of the linear term that damps one-sided bounds.
    double slack_move = 0x1p-39;  ///< By how much, relative to its bound, a slack may be raised.
  };

  /// `data` and `nlp` must outlive the object.
  VozizCalculatedQuantities(const VozizData& data, VozizNlp& nlp)
      : VozizCalculatedQuantities(data, nlp, Settings{}) {}
  VozizCalculatedQuantities(const VozizData& data, VozizNlp& nlp, const Settings& settings);

  [[nodiscard]] VozizNlp& nlp() const { return nlp_; }
  [[nodiscard]] const IteratesVector& require_curr() const {
    if (!data_.curr) base::unreachable("VozizCalculatedQuantities: curr iterate not set");
    return *data_.curr;
  }
  [[nodiscard]] const IteratesVector& require_trial() const {
    if (!data_.trial) base::unreachable("VozizCalculatedQuantities: trial iterate not set");
    return *data_.trial;
  }

  // The problem's functions and derivatives (evaluations.cpp).

  double curr_f() const { return f(Point::Current); }
  double trial_f() const { return f(Point::Trial); }
  const Vector& curr_grad_f() const { return grad_f(Point::Current); }
  const Vector& trial_grad_f() const { return grad_f(Point::Trial); }
  const Vector& curr_c() const { return c(Point::Current); }
  const Vector& trial_c() const { return c(Point::Trial); }
  const Vector& curr_d() const { return d(Point::Current); }
  const Vector& trial_d() const { return d(Point::Trial); }
  const Vector& curr_d_minus_s() const { return d_minus_s(Point::Current); }
  const Vector& trial_d_minus_s() const { return d_minus_s(Point::Trial); }
  const Matrix& curr_jac_c() const { return jac_c(Point::Current); }
  const Matrix& trial_jac_c() const { return jac_c(Point::Trial); }
  const Matrix& curr_jac_d() const { return jac_d(Point::Current); }
  const Matrix& trial_jac_d() const { return jac_d(Point::Trial); }
  SharedSymMatrix curr_exact_hessian() const;

  OwnedVector curr_jac_c_times_vec(const Vector& v) const;
  OwnedVector curr_jac_d_times_vec(const Vector& v) const;
  OwnedVector curr_jac_c_t_times_vec(const Vector& v) const;
  OwnedVector curr_jac_d_t_times_vec(const Vector& v) const;

  const Vector& curr_grad_lag_x() const { return grad_lag_x(Point::Current); }
  const Vector& trial_grad_lag_x() const { return grad_lag_x(Point::Trial); }
  const Vector& curr_grad_lag_s() const { return grad_lag_s(Point::Current); }
  const Vector& trial_grad_lag_s() const { return grad_lag_s(Point::Trial); }

  // Distances to the bounds (slacks.cpp).

  /// The slacks are positive: one that rounding has made tiny or negative is raised.
  const Vector& curr_slack(BoundKind kind) const { return *slack(Point::Current, kind).values; }
  const Vector& trial_slack(BoundKind kind) const { return *slack(Point::Trial, kind).values; }

  /// The bounds for which the raised trial slacks are the true ones, if any slack was raised.
  std::optional<AdjustedBounds> adjusted_trial_bounds() const;

  /// out ← ±Pᵀ·Δx or ±Pᵀ·Δs, the change of the slacks along `delta`.
  void compute_slack_step(BoundKind kind, const IteratesVector& delta, Vector& out) const;

  /// The largest α ≤ 1 for which every slack keeps the share 1 − τ of its value along `delta`.
  double primal_frac_to_the_bound(double tau, const IteratesVector& delta) const;
  /// The same for the bound multipliers.
  double dual_frac_to_the_bound(double tau, const IteratesVector& delta) const;

  // Slacks with their multipliers (complementarity.cpp).

  /// slack ∘ multiplier.
  const Vector& curr_compl(BoundKind kind) const { return complementarity(Point::Current, kind); }
  const Vector& trial_compl(BoundKind kind) const { return complementarity(Point::Trial, kind); }
  /// slack ∘ multiplier − μ.
  const Vector& curr_relaxed_compl(BoundKind kind) const;

  /// The average and the smallest product; 0 without bounds.
  double curr_avrg_compl() const;
  double curr_min_compl() const;
  double curr_avrg_compl_after_step(const IteratesVector& delta, double alpha_primal,
                                    double alpha_dual) const;

  /// Σ = P_L·(multiplier / slack) + P_U·(multiplier / slack), the diagonal of the barrier Hessian.
  const Vector& curr_sigma_x() const { return sigma(kBoundsOfX, sigma_x_); }
  const Vector& curr_sigma_s() const { return sigma(kBoundsOfS, sigma_s_); }

  // The barrier problem (barrier.cpp).

  /// φ = f − μ·Σ ln(slack) + κ_d·μ·Σ (slack of a one-sided bound).
  double curr_barrier_obj() const { return barrier_obj(Point::Current); }
  double trial_barrier_obj() const { return barrier_obj(Point::Trial); }
  const Vector& curr_grad_barrier_obj_x() const;
  const Vector& curr_grad_barrier_obj_s() const;
  /// ∇φᵀ·(dx, ds).
  double curr_grad_barr_t_delta(const Vector& dx, const Vector& ds) const;
  /// dxᵀ·(W + Σₓ + δx·I)·dx + dsᵀ·(Σₛ + δs·I)·ds, or 0 if that is negative.
  double curr_step_curvature(const Vector& dx, const Vector& ds) const;

  /// The gradient of the damping term over μ: ±κ_d where there is a bound on one side only.
  const Vector& curr_damping_term_x() const { return damping_term(kBoundsOfX, damping_term_x_); }
  const Vector& curr_damping_term_s() const { return damping_term(kBoundsOfS, damping_term_s_); }
  /// ∇L + μ·(damping term).
  const Vector& curr_grad_lag_with_damping_x() const;
  const Vector& curr_grad_lag_with_damping_s() const;

  // How far an iterate is from a solution (optimality_errors.cpp). A NaN anywhere gives NaN.

  /// θ = ‖c‖₁ + ‖d − s‖₁.
  double curr_constraint_violation() const { return constraint_violation(Point::Current); }
  double trial_constraint_violation() const { return constraint_violation(Point::Trial); }

  /// The max-norms of (c, d − s), of ∇L and of the complementarity products.
  double curr_primal_infeasibility() const;
  double curr_dual_infeasibility() const;
  double curr_complementarity() const;

  /// The largest of those three, the last two scaled down where the multipliers are large.
  double curr_nlp_error() const;
  /// The same with the products measured against μ.
  double curr_barrier_error() const;

  /// The measures in the units of the user's problem.
  double unscaled_curr_primal_infeasibility() const;
  double unscaled_curr_dual_infeasibility() const;
  double unscaled_curr_complementarity() const;
  double unscaled_curr_nlp_error() const;

  /// ‖∇ₓ ½‖(c, d − s)‖²‖∞ / max(1, primal infeasibility): small where θ cannot be reduced.
  double curr_infeas_stationarity() const;

  /// The mean absolute residuals of the three groups of barrier equations for `mu`, added up.
  double curr_primal_dual_system_error(double mu) const {
    return primal_dual_system_error(Point::Current, mu);
  }
  double trial_primal_dual_system_error(double mu) const {
    return primal_dual_system_error(Point::Trial, mu);
  }

 private:
  template <std::size_t KeySize>
  using VectorCache = PointCache<OwnedVector, KeySize>;

  struct Slack {
    OwnedVector values;
    std::size_t raised = 0;
  };

  /// What belongs to one group of bounds.
  struct Group {
    const Vector* bounds = nullptr;
    const Matrix* expansion = nullptr;
    PointCache<Slack, 2> slack;
    VectorCache<2> complementarity;
    VectorCache<2> relaxed_complementarity;
    OwnedVector damping_indicator;  ///< 1 for a one-sided bound, else 0.
    OwnedVector work;
  };

  /// The vector in `slot`, which is first made in the shape of `like` if there is none.
  static Vector& storage(OwnedVector& slot, const Vector& like) {
    if (!slot) slot = like.make_new();
    return *slot;
  }

  const IteratesVector& iterate(Point point) const {
    return point == Point::Current ? require_curr() : require_trial();
  }
  Vector& work_vector(BoundKind kind) const {
    return storage(groups_[kind].work, *groups_[kind].bounds);
  }

  double f(Point point) const;
  const Vector& grad_f(Point point) const;
  const Vector& c(Point point) const;
  const Vector& d(Point point) const;
  const Vector& d_minus_s(Point point) const;
  const Matrix& jac_c(Point point) const;
  const Matrix& jac_d(Point point) const;
  const Vector& grad_lag_x(Point point) const;
  const Vector& grad_lag_s(Point point) const;
  void add_bound_multipliers(BoundPair pair, const IteratesVector& at, Vector& gradient) const;

  const Slack& slack(Point point, BoundKind kind) const;
  OwnedVector adjusted_bounds(BoundKind kind) const;

  const Vector& complementarity(Point point, BoundKind kind) const;
  const Vector& sigma(BoundPair pair, VectorCache<5>& cache) const;

  double barrier_obj(Point point) const;
  void add_barrier_gradient(BoundPair pair, Vector& gradient) const;
  const Vector& damping_indicator(BoundKind kind) const;
  bool is_damped(BoundKind kind) const;
  void add_damping(BoundPair pair, double weight, Vector& out) const;
  const Vector& damping_term(BoundPair pair, OwnedVector& slot) const;
  const Vector& with_damping(BoundPair pair, const Vector& gradient, VectorCache<2>& cache) const;

  double constraint_violation(Point point) const;
  double scaled_error(double complementarity_error) const;
  double without_objective_scaling(double norm) const;
  double primal_dual_system_error(Point point, double mu) const;

  const VozizData& data_;
  VozizNlp& nlp_;
  Settings settings_;

  mutable PerBoundKind<Group> groups_;
  mutable PointCache<double, 2> f_;
  mutable PointCache<SharedVector, 2> grad_f_;
  mutable PointCache<SharedVector, 1> c_;
  mutable PointCache<SharedVector, 1> d_;
  mutable PointCache<SharedMatrix, 1> jac_c_;
  mutable PointCache<SharedMatrix, 1> jac_d_;
  mutable VectorCache<2> d_minus_s_;
  mutable VectorCache<6> grad_lag_x_;
  mutable VectorCache<3> grad_lag_s_;
  mutable VectorCache<5> sigma_x_;
  mutable VectorCache<5> sigma_s_;
  mutable PointCache<double, 6> barrier_obj_;
  mutable VectorCache<4> grad_barrier_obj_x_;
  mutable VectorCache<3> grad_barrier_obj_s_;
  mutable VectorCache<2> damped_grad_lag_x_;
  mutable VectorCache<2> damped_grad_lag_s_;
  mutable OwnedVector damping_term_x_;
  mutable OwnedVector damping_term_s_;
};

}  // namespace tarsel
