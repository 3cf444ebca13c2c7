/*
 * Implements the orthant's membership test, step length, warm-start shift and diagonal scaling,
 * entry by entry. `update` stores s/z and 1/z, and the centering and correction terms reuse the
 * stored inverse, so they rely on its having run for the same pair.
 */
#include "tarsel/convex/cones/nonneg.h"

#include <algorithm>
#include <numeric>

#include "base/extrema.h"
#include "base/vectorized.h"

namespace tarsel::convex {
namespace {

/// The most negative entry is shifted by this multiple of its size.
constexpr double kOvershoot = 1.5;

constexpr std::size_t kStretch = 32;

void shift(Slice v, double amount) {
  for (double& value : v) value += amount;
}

void make_positive(Slice v, double margin) {
  double smallest = base::kInfinity;
  for (const double value : v) smallest = base::min_ignoring_nan(smallest, value);
  // A smallest entry of −2 shifts all entries by 3, provided margin is no larger, and ends at 1. A
  // vector that is already positive still moves by margin.
  shift(v, base::max_ignoring_nan(-kOvershoot * smallest, margin));
}

}  // namespace

bool nonneg_contains(ConstSlice v, double margin) {
  return std::ranges::all_of(v, [margin](double value) { return value >= -margin; });
}

BASE_VECTORIZED double nonneg_step_to_boundary(ConstSlice v, ConstSlice dv, double fraction) {
  double alpha = 1.0;
  // True when the entry's limit fraction·v/−dv is below the current alpha, multiplied out to avoid
  // a division.
  const auto shortens = [&](std::size_t i) { return fraction * v[i] < -alpha * dv[i]; };
  // Few entries shorten the step, so most stretches are passed after a test without branches.
  for (std::size_t begin = 0; begin < v.size(); begin += kStretch) {
    const std::size_t end = std::min(begin + kStretch, v.size());
    std::size_t count = 0;
    for (std::size_t i = begin; i < end; ++i) count += shortens(i);
    for (std::size_t i = begin; count > 0 && i < end; ++i) {
      // Tests again because alpha may have dropped within the stretch. The sign test keeps the
      // divisor positive even if v is not. With v = 1, dv = −4 and fraction 0.99, alpha becomes
      // 0.2475.
      if (shortens(i) && dv[i] < 0.0) alpha = std::min(alpha, fraction * v[i] / -dv[i]);
    }
  }
  return alpha;
}

void nonneg_push_to_interior(Slice s, Slice z, double margin) {
  make_positive(s, margin);
  make_positive(z, margin);
  // The gap and both sums must be taken before either shift. For s = (1, 3) and z = (2, 2) the
  // half gap is 4 and both sums are 4, so each vector moves up by 1.
  const double half_gap = 0.5 * dot(s, z);
  const double s_sum = std::accumulate(s.begin(), s.end(), 0.0);
  const double z_sum = std::accumulate(z.begin(), z.end(), 0.0);
  shift(s, half_gap / z_sum);
  shift(z, half_gap / s_sum);
}

bool NonnegScaling::update(ConstSlice s, ConstSlice z) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs z nonzero; an interior pair has both s and z positive, which makes H positive too.
    block_.values[i] = s[i] / z[i];
    z_inverse_[i] = 1.0 / z[i];
  }
  return true;
}

void NonnegScaling::centering_ds(double target, ConstSlice s, ConstSlice /*z*/, Slice w) const {
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = s[i] - target * z_inverse_[i];
}

void NonnegScaling::add_correction(ConstSlice /*s*/, ConstSlice /*z*/, ConstSlice ds, ConstSlice dz,
                                   Slice w) const {
  // The product ds·dz is what linearising (s + ds)·(z + dz) drops; dividing by z puts it in the
  // units of s.
  for (std::size_t i = 0; i < w.size(); ++i) w[i] += ds[i] * dz[i] * z_inverse_[i];
}

double NonnegScaling::primal_step(ConstSlice s, ConstSlice ds, double fraction) const {
  return nonneg_step_to_boundary(s, ds, fraction);
}

}  // namespace tarsel::convex
