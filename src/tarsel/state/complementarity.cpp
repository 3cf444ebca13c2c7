// The products and quotients of the slacks and their multipliers.

#include <cmath>

#include "base/extrema.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

const Vector& VozizCalculatedQuantities::complementarity(Point point, BoundKind kind) const {
  const Vector& slacks = *slack(point, kind).values;
  // A group without bounds returns its empty slack vector, which serves as the empty product and
  // takes no cache entry.
  if (slacks.dim() == 0) return slacks;
  const Vector& multiplier = *iterate(point).multiplier(kind);
  const auto key = cache_key(slacks, multiplier);
  return *groups_[kind].complementarity.get(point, key, [&](OwnedVector& slot) {
    Vector& products = storage(slot, slacks);
    products.copy(slacks);
    products.element_wise_multiply(multiplier);
  });
}

const Vector& VozizCalculatedQuantities::curr_relaxed_compl(BoundKind kind) const {
  const Vector& products = curr_compl(kind);
  if (products.dim() == 0) return products;
  const auto key = cache_key(products, data_.mu);
  return *groups_[kind].relaxed_complementarity.get(Point::Current, key, [&](OwnedVector& slot) {
    Vector& relaxed = storage(slot, products);
    relaxed.copy(products);
    // A product of 0.3 with μ = 0.1 leaves 0.2; zero means that the pair satisfies its barrier
    // equation.
    relaxed.add_scalar(-data_.mu);
  });
}

double VozizCalculatedQuantities::curr_avrg_compl() const {
  const Index count = require_curr().bound_count();
  // Guards the division below. The average is over bounds and not over groups: products (0.2, 0.4)
  // in one group and (0.6) in another give 1.2 / 3 = 0.4.
  if (count == 0) return 0.0;
  double total = 0.0;
  for (const BoundKind kind : kBoundKinds) total += curr_compl(kind).sum();
  return total / count;
}

double VozizCalculatedQuantities::curr_min_compl() const {
  double smallest = base::kInfinity;
  for (const BoundKind kind : kBoundKinds) {
    const Vector& products = curr_compl(kind);
    if (products.dim() > 0) smallest = base::min_ignoring_nan(smallest, products.min());
  }
  // The start value survives when no group has bounds, and is then reported as 0.
  return std::isinf(smallest) ? 0.0 : smallest;
}

double VozizCalculatedQuantities::curr_avrg_compl_after_step(const IteratesVector& delta,
                                                             double alpha_primal,
                                                             double alpha_dual) const {
  const IteratesVector& curr = require_curr();
  if (curr.bound_count() == 0) return 0.0;
  double total = 0.0;
  for (const BoundKind kind : kBoundKinds) {
    Vector& slacks = work_vector(kind);
    compute_slack_step(kind, delta, slacks);
    // The work vector first holds the change of the slacks and here becomes slack + α·change. The
    // multipliers are stepped in a copy, since the iterate must not change. With a slack of 2
    // changing by −1, a multiplier of 3 changing by −2 and both step lengths 0.5, the product is
    // 1.5 · 2 = 3.
    slacks.add_one_vector(1.0, curr_slack(kind), alpha_primal);
    const OwnedVector multiplier = curr.multiplier(kind)->make_new_copy();
    multiplier->axpy(alpha_dual, *delta.multiplier(kind));
    total += slacks.dot(*multiplier);
  }
  return total / curr.bound_count();
}

const Vector& VozizCalculatedQuantities::sigma(BoundPair pair, VectorCache<5>& cache) const {
  const IteratesVector& curr = require_curr();
  // Both groups of the pair bound the same block, so either one gives the full-length shape of the
  // diagonal.
  const Vector& primal = *curr.primal(pair[0]);
  const auto key = cache_key(primal, curr_slack(pair[0]), *curr.multiplier(pair[0]),
                             curr_slack(pair[1]), *curr.multiplier(pair[1]));
  return *cache.get(Point::Current, key, [&](OwnedVector& slot) {
    Vector& diagonal = storage(slot, primal);
    diagonal.set(0.0);
    for (const BoundKind kind : pair) {
      // Both sides add with a plus sign, as the sign of a slack cancels in the second derivative.
      // For one variable with a lower slack of 0.5, an upper slack of 2 and both multipliers 1,
      // the entry is 2 + 0.5 = 2.5.
      groups_[kind].expansion->add_mult_quotient(1.0, curr_slack(kind), *curr.multiplier(kind),
                                                 diagonal);
    }
  });
}

}  // namespace tarsel
