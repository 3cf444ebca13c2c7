/*
 * Builds a first point and shifts it between its bounds. The bounds are stored packed, so they are
 * first spread out to one slot per entry, and each entry is then moved on its own. The x block has
 * to be settled before s, which is computed from it.
 */
#include "tarsel/algorithm/init/starting_point.h"

#include <cmath>
#include <optional>
#include <span>

#include "base/extrema.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/iterates_vector.h"

namespace tarsel {
namespace {

using base::max_ignoring_nan;
using base::min_ignoring_nan;

/// The bounds of one kind, each at the place of the entry that it restricts.
class ExpandedBounds {
 public:
  ExpandedBounds(const VozizNlp& nlp, BoundKind kind)
      : ExpandedBounds(bound_expansion(nlp, kind), bound_values(nlp, kind)) {}

  [[nodiscard]] std::optional<double> operator[](std::size_t i) const {
    if (present_.values()[i] == 0.0) return std::nullopt;
    return values_.values()[i];
  }

 private:
  ExpandedBounds(const Matrix& expansion, const Vector& packed)
      : values_(expansion.n_rows()), present_(expansion.n_rows()) {
    expansion.mult_vector(1.0, packed, 0.0, values_);
    // Expanding a vector of ones marks the entries that have a bound, since a 0 in values_ could
    // mean either a bound of 0 or none.
    expansion.mult_vector(1.0, DenseVector(packed.dim(), 1.0), 0.0, present_);
  }

  DenseVector values_;
  DenseVector present_;
};

// For a value of 100 in [100, 101] with push = frac = 0.01, the push term is 0.01·100 = 1 and the
// limit 0.01·1 = 0.01, so the result is 100.01. Equal bounds give a limit of 0, and the value
// lands on them.
double pushed(double value, std::optional<double> lower, std::optional<double> upper,
              BoundPush margin) {
  const double limit = lower && upper ? margin.frac * (*upper - *lower) : base::kInfinity;
  const auto distance = [&](double bound) {
    return min_ignoring_nan(margin.push * max_ignoring_nan(std::abs(bound), 1.0), limit);
  };
  if (lower) value = max_ignoring_nan(value, *lower + distance(*lower));
  if (upper) value = min_ignoring_nan(value, *upper - distance(*upper));
  return value;
}

}  // namespace

void push_inside_bounds(Vector& v, const VozizNlp& nlp, BoundPair pair, BoundPush margin) {
  const ExpandedBounds lower(nlp, pair[0]);
  const ExpandedBounds upper(nlp, pair[1]);
  const std::span<double> values = as_dense(v).values_mut();
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = pushed(values[i], lower[i], upper[i], margin);
  }
}

IterateBlocks user_starting_point(VozizNlp& nlp, const IteratesVector& shape) {
  IterateBlocks point = shape.make_new();
  for (std::size_t i = 0; i < kBlockCount; ++i) point.block(i)->set(0.0);
  nlp.get_starting_point(*point.x);
  return point;
}

void move_to_interior(IterateBlocks& point, VozizNlp& nlp, BoundPush x_margin, BoundPush s_margin) {
  push_inside_bounds(*point.x, nlp, kBoundsOfX, x_margin);
  point.s->copy(*nlp.eval_d(*point.x));
  push_inside_bounds(*point.s, nlp, kBoundsOfS, s_margin);
}

}  // namespace tarsel
