// The problem's functions and derivatives at an iterate, and the gradients of the Lagrangian.

#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// Holds on to what `evaluate` answers. The outdated result is released first, so that the problem
/// can reuse its memory.
template <class Shared, std::size_t KeySize, class Evaluate>
const auto& hold(PointCache<Shared, KeySize>& cache, Point point, const CacheKey<KeySize>& key,
                 Evaluate evaluate) {
  // The answer is a reference into the object that the cache holds, so callers do not share in its
  // ownership.
  return *cache.get(point, key, [&](Shared& result) {
    result.reset();
    result = evaluate();
  });
}

OwnedVector product(const Matrix& matrix, const Vector& v, const Vector& shape) {
  OwnedVector result = shape.make_new();
  matrix.mult_vector(1.0, v, 0.0, *result);
  return result;
}

// Here `shape` must match the columns of the matrix instead.
OwnedVector transposed_product(const Matrix& matrix, const Vector& v, const Vector& shape) {
  OwnedVector result = shape.make_new();
  matrix.trans_mult_vector(1.0, v, 0.0, *result);
  return result;
}

}  // namespace

// μ is part of the first two keys because the restoration problem's objective depends on it.

double VozizCalculatedQuantities::f(Point point) const {
  const Vector& x = *iterate(point).x;
  return f_.get(point, cache_key(x, data_.mu), [&](double& value) { value = nlp_.eval_f(x); });
}

const Vector& VozizCalculatedQuantities::grad_f(Point point) const {
  const Vector& x = *iterate(point).x;
  return hold(grad_f_, point, cache_key(x, data_.mu), [&] { return nlp_.eval_grad_f(x); });
}

const Vector& VozizCalculatedQuantities::c(Point point) const {
  const Vector& x = *iterate(point).x;
  // μ is left out of this key and those of `d` and the two Jacobians, so a new barrier parameter
  // does not evaluate them again. That holds only while these functions depend on x alone.
  return hold(c_, point, cache_key(x), [&] { return nlp_.eval_c(x); });
}

const Vector& VozizCalculatedQuantities::d(Point point) const {
  const Vector& x = *iterate(point).x;
  return hold(d_, point, cache_key(x), [&] { return nlp_.eval_d(x); });
}

const Matrix& VozizCalculatedQuantities::jac_c(Point point) const {
  const Vector& x = *iterate(point).x;
  return hold(jac_c_, point, cache_key(x), [&] { return nlp_.eval_jac_c(x); });
}

const Matrix& VozizCalculatedQuantities::jac_d(Point point) const {
  const Vector& x = *iterate(point).x;
  return hold(jac_d_, point, cache_key(x), [&] { return nlp_.eval_jac_d(x); });
}

// Nothing is cached here: each call evaluates the Hessian again, so a caller that needs it more
// than once should keep the returned pointer. The objective enters with weight 1.0, as in the
// Lagrangian whose gradients are formed below.
SharedSymMatrix VozizCalculatedQuantities::curr_exact_hessian() const {
  const IteratesVector& curr = require_curr();
  return nlp_.eval_h(*curr.x, 1.0, *curr.y_c, *curr.y_d);
}

const Vector& VozizCalculatedQuantities::d_minus_s(Point point) const {
  const IteratesVector& at = iterate(point);
  return *d_minus_s_.get(point, cache_key(*at.x, *at.s), [&](OwnedVector& slot) {
    // Computes 1·d − 1·s, and the last factor 0.0 drops the old content of the slot. `d` is asked
    // for inside the callback, so it is needed only when x or s has changed.
    storage(slot, *at.s).add_two_vectors(1.0, d(point), -1.0, *at.s, 0.0);
  });
}

OwnedVector VozizCalculatedQuantities::curr_jac_c_times_vec(const Vector& v) const {
  // `y_c` has one entry for each row of J_c and so gives the shape of the result.
  return product(curr_jac_c(), v, *require_curr().y_c);
}

OwnedVector VozizCalculatedQuantities::curr_jac_d_times_vec(const Vector& v) const {
  // `s` plays that part for J_d, with one entry for each of its rows.
  return product(curr_jac_d(), v, *require_curr().s);
}

OwnedVector VozizCalculatedQuantities::curr_jac_c_t_times_vec(const Vector& v) const {
  return transposed_product(curr_jac_c(), v, *require_curr().x);
}

OwnedVector VozizCalculatedQuantities::curr_jac_d_t_times_vec(const Vector& v) const {
  return transposed_product(curr_jac_d(), v, *require_curr().x);
}

const Vector& VozizCalculatedQuantities::grad_lag_x(Point point) const {
  const IteratesVector& at = iterate(point);
  // Fetched before the key because it is part of it. Through it a change of μ reaches this cache,
  // although μ is not listed itself.
  const Vector& objective_gradient = grad_f(point);
  const auto key = cache_key(*at.x, objective_gradient, *at.y_c, *at.y_d, *at.z_l, *at.z_u);
  return *grad_lag_x_.get(point, key, [&](OwnedVector& slot) {
    Vector& gradient = storage(slot, *at.x);
    // The copy must come first, since it overwrites the slot; the steps after it add to the
    // content with the factor 1.0. The Jacobians need no place in the key because x determines
    // them.
    gradient.copy(objective_gradient);
    jac_c(point).trans_mult_vector(1.0, *at.y_c, 1.0, gradient);
    jac_d(point).trans_mult_vector(1.0, *at.y_d, 1.0, gradient);
    add_bound_multipliers(kBoundsOfX, at, gradient);
  });
}

const Vector& VozizCalculatedQuantities::grad_lag_s(Point point) const {
  const IteratesVector& at = iterate(point);
  // Neither x nor s is in the key: the slacks s enter the Lagrangian linearly, so this gradient
  // depends on the multipliers alone.
  return *grad_lag_s_.get(point, cache_key(*at.y_d, *at.v_l, *at.v_u), [&](OwnedVector& slot) {
    Vector& gradient = storage(slot, *at.y_d);
    gradient.set(0.0);
    add_bound_multipliers(kBoundsOfS, at, gradient);
    gradient.axpy(-1.0, *at.y_d);
  });
}

void VozizCalculatedQuantities::add_bound_multipliers(BoundPair pair, const IteratesVector& at,
                                                      Vector& gradient) const {
  for (const BoundKind kind : pair) {
    // Lower bounds subtract their multipliers and upper ones add them. A variable with a lower
    // multiplier of 2 and an upper one of 0.5 gets −2 + 0.5 = −1.5.
    groups_[kind].expansion->mult_vector(-slack_sign(kind), *at.multiplier(kind), 1.0, gradient);
  }
}

}  // namespace tarsel
