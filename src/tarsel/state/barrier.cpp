// The barrier objective and its derivatives.
//
// The logarithm of a one-sided bound's slack falls without limit as the slack grows. A small
// linear damping term keeps it from driving such a variable to infinity.

#include "base/extrema.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// vᵀ·(diag(`diagonal`) + shift·I)·v.
double diagonal_form(const Vector& v, const Vector& diagonal, double shift) {
  // The copy keeps the caller's diagonal intact, which matters because the Σ vectors passed in are
  // cached. For v = (1, 2), a diagonal of (3, 4) and a shift of 1, the product goes from (4, 5) to
  // (4, 10), and the result is 4 + 20 = 24.
  const OwnedVector product = diagonal.make_new_copy();
  product->add_scalar(shift);
  product->element_wise_multiply(v);
  return product->dot(v);
}

}  // namespace

double VozizCalculatedQuantities::barrier_obj(Point point) const {
  const double objective = f(point);
  const double mu = data_.mu;
  PerBoundKind<const Vector*> slacks{};
  for (const BoundKind kind : kBoundKinds) slacks[kind] = slack(point, kind).values.get();

  // The objective needs no entry of its own, since x and μ already determine it.
  const auto key =
      cache_key(*iterate(point).x, mu, *slacks[BoundKind::XLower], *slacks[BoundKind::XUpper],
                *slacks[BoundKind::SLower], *slacks[BoundKind::SUpper]);
  return barrier_obj_.get(point, key, [&](double& phi) {
    double logs = 0.0;
    for (const Vector* group : slacks) logs += group->sum_logs();
    phi = objective - mu * logs;
    for (const BoundKind kind : kBoundKinds) {
      if (!is_damped(kind)) continue;
      // The indicator picks out the slacks of one-sided bounds. With μ = 0.1, κ_d = 1e-5 and one
      // such slack of 2, this adds 2e-6.
      phi += mu * settings_.kappa_d * slacks[kind]->dot(damping_indicator(kind));
    }
  });
}

const Vector& VozizCalculatedQuantities::curr_grad_barrier_obj_x() const {
  const Vector& grad = curr_grad_f();
  // The gradient of f stands in for x: it is itself cached by x and μ, so it changes when they do.
  const auto key =
      cache_key(grad, curr_slack(BoundKind::XLower), curr_slack(BoundKind::XUpper), data_.mu);
  return *grad_barrier_obj_x_.get(Point::Current, key, [&](OwnedVector& slot) {
    Vector& gradient = storage(slot, grad);
    gradient.copy(grad);
    add_barrier_gradient(kBoundsOfX, gradient);
  });
}

const Vector& VozizCalculatedQuantities::curr_grad_barrier_obj_s() const {
  const auto key =
      cache_key(curr_slack(BoundKind::SLower), curr_slack(BoundKind::SUpper), data_.mu);
  return *grad_barrier_obj_s_.get(Point::Current, key, [&](OwnedVector& slot) {
    Vector& gradient = storage(slot, *require_curr().s);
    // The objective does not depend on s, so the sum starts from zero and holds only bound terms.
    gradient.set(0.0);
    add_barrier_gradient(kBoundsOfS, gradient);
  });
}

void VozizCalculatedQuantities::add_barrier_gradient(BoundPair pair, Vector& gradient) const {
  for (const BoundKind kind : pair) {
    const Vector& slacks = curr_slack(kind);
    if (slacks.dim() == 0) continue;
    // The work vector is shared by the methods that handle this group, so its content is good only
    // until the next of them runs. The slacks are copied into it because the reciprocal is taken
    // in place and they are cached.
    Vector& reciprocals = work_vector(kind);
    reciprocals.copy(slacks);
    reciprocals.element_wise_reciprocal();
    // The factor 1.0 keeps what `gradient` already holds. With μ = 0.1 and a slack of 0.5, a lower
    // bound adds −0.2 and an upper one +0.2.
    groups_[kind].expansion->mult_vector(-slack_sign(kind) * data_.mu, reciprocals, 1.0, gradient);
  }
  // The weight μ matches the damping term in `barrier_obj`, so this stays the gradient of that
  // function. A change to one needs the same change in the other.
  add_damping(pair, data_.mu, gradient);
}

double VozizCalculatedQuantities::curr_grad_barr_t_delta(const Vector& dx, const Vector& ds) const {
  return curr_grad_barrier_obj_x().dot(dx) + curr_grad_barrier_obj_s().dot(ds);
}

double VozizCalculatedQuantities::curr_step_curvature(const Vector& dx, const Vector& ds) const {
  double curvature = 0.0;
  // Without a Hessian W the curvature consists of the two diagonal parts alone.
  if (data_.w) {
    const OwnedVector product = dx.make_new();
    data_.w->mult_vector(1.0, dx, 0.0, *product);
    curvature = product->dot(dx);
  }
  curvature += diagonal_form(dx, curr_sigma_x(), data_.perturbation.delta_x);
  curvature += diagonal_form(ds, curr_sigma_s(), data_.perturbation.delta_s);
  return base::max_ignoring_nan(curvature, 0.0);
}

// Made at the first request and kept in the group, because it depends on which bounds exist and
// not on their values or the iterate. The first call needs a current iterate when both sides have
// bounds, as its primal block gives the full-length shape.
const Vector& VozizCalculatedQuantities::damping_indicator(BoundKind kind) const {
  Group& group = groups_[kind];
  if (group.damping_indicator) return *group.damping_indicator;

  const Group& opposite = groups_[opposite_side(kind)];
  OwnedVector indicator = group.bounds->make_new();
  indicator->set(1.0);
  if (group.bounds->dim() > 0 && opposite.bounds->dim() > 0) {
    const OwnedVector ones = opposite.bounds->make_new();
    ones->set(1.0);
    const OwnedVector has_opposite = require_curr().primal(kind)->make_new();
    // Marks the entries that have an opposite bound, then subtracts those marks from the ones in
    // this group's packed order. Say x has three entries, the lower bounds are on the first two
    // and the upper ones on the last two. The marks for the lower group are (0, 1, 1), it reads
    // (0, 1) from them, and its indicator becomes (1, 0).
    opposite.expansion->mult_vector(1.0, *ones, 0.0, *has_opposite);
    group.expansion->trans_mult_vector(-1.0, *has_opposite, 1.0, *indicator);
  }
  group.damping_indicator = std::move(indicator);
  return *group.damping_indicator;
}

bool VozizCalculatedQuantities::is_damped(BoundKind kind) const {
  // The weight is tested first, so no indicator is built when damping is switched off.
  return settings_.kappa_d > 0.0 && damping_indicator(kind).amax() > 0.0;
}

void VozizCalculatedQuantities::add_damping(BoundPair pair, double weight, Vector& out) const {
  for (const BoundKind kind : pair) {
    if (!is_damped(kind)) continue;
    // The sign turns the derivative by the slack into one by the variable: with weight 0.1 and κ_d
    // = 1e-5, an upper bound gets −1e-6.
    const double factor = slack_sign(kind) * weight * settings_.kappa_d;
    groups_[kind].expansion->mult_vector(factor, damping_indicator(kind), 1.0, out);
  }
}

const Vector& VozizCalculatedQuantities::damping_term(BoundPair pair, OwnedVector& slot) const {
  // No cache key is needed: with a weight of 1 in place of μ, the term depends only on κ_d and the
  // indicators, which stay fixed once made.
  if (!slot) {
    OwnedVector term = require_curr().primal(pair[0])->make_new();
    term->set(0.0);
    add_damping(pair, 1.0, *term);
    slot = std::move(term);
  }
  return *slot;
}

const Vector& VozizCalculatedQuantities::curr_grad_lag_with_damping_x() const {
  return with_damping(kBoundsOfX, curr_grad_lag_x(), damped_grad_lag_x_);
}

const Vector& VozizCalculatedQuantities::curr_grad_lag_with_damping_s() const {
  return with_damping(kBoundsOfS, curr_grad_lag_s(), damped_grad_lag_s_);
}

const Vector& VozizCalculatedQuantities::with_damping(BoundPair pair, const Vector& gradient,
                                                      VectorCache<2>& cache) const {
  // Without damped bounds the caller gets the very vector it passed in, with the same tag, and
  // nothing is copied.
  if (!is_damped(pair[0]) && !is_damped(pair[1])) return gradient;
  return *cache.get(Point::Current, cache_key(gradient, data_.mu), [&](OwnedVector& slot) {
    Vector& damped = storage(slot, gradient);
    damped.copy(gradient);
    add_damping(pair, data_.mu, damped);
  });
}

}  // namespace tarsel
