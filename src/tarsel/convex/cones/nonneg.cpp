#include "tarsel/convex/cones/nonneg.h"

#include <algorithm>
#include <numeric>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

/// The most negative entry is shifted by this multiple of its size.
constexpr double kOvershoot = 1.5;

void shift(Slice v, double amount) {
  for (double& value : v) value += amount;
}

void make_positive(Slice v, double margin) {
  double smallest = base::kInfinity;
  for (const double value : v) smallest = base::min_ignoring_nan(smallest, value);
  shift(v, base::max_ignoring_nan(-kOvershoot * smallest, margin));
}

}  // namespace

bool nonneg_contains(ConstSlice v, double margin) {
  return std::ranges::all_of(v, [margin](double value) { return value >= -margin; });
}

double nonneg_step_to_boundary(ConstSlice v, ConstSlice dv, double fraction) {
  // Few entries shorten the step, so this test predicts well and the division is rare.
  double alpha = 1.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double room = fraction * v[i];
    if (room < -alpha * dv[i] && dv[i] < 0.0) alpha = std::min(alpha, room / -dv[i]);
  }
  return alpha;
}

void nonneg_push_to_interior(Slice s, Slice z, double margin) {
  make_positive(s, margin);
  make_positive(z, margin);
  const double half_gap = 0.5 * dot(s, z);
  const double s_sum = std::accumulate(s.begin(), s.end(), 0.0);
  const double z_sum = std::accumulate(z.begin(), z.end(), 0.0);
  shift(s, half_gap / z_sum);
  shift(z, half_gap / s_sum);
}

bool NonnegScaling::update(ConstSlice s, ConstSlice z) {
  for (std::size_t i = 0; i < s.size(); ++i) {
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
  for (std::size_t i = 0; i < w.size(); ++i) w[i] += ds[i] * dz[i] * z_inverse_[i];
}

double NonnegScaling::primal_step(ConstSlice s, ConstSlice ds, double fraction) const {
  return nonneg_step_to_boundary(s, ds, fraction);
}

}  // namespace tarsel::convex
