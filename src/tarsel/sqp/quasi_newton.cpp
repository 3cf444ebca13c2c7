/*
 * Maintains a dense matrix B that imitates the Hessian of the Lagrangian from steps and gradient
 * changes. One variant applies each new pair to the current B, the other keeps a limited queue of
 * pairs and replays it from a scaled identity. Both go through the same damped update, which keeps
 * sᵀBs and sᵀr positive and so preserves positive definiteness.
 */
#include "tarsel/sqp/quasi_newton.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "tarsel/linalg/blas1.h"
#include "tarsel/qp/problem.h"

namespace tarsel::sqp {
namespace {

constexpr double kLeastCurvatureShare = 0.2;
constexpr double kSmallestCurvature = 1e-14;
constexpr double kSmallestProduct = 1e-30;

// Worked out in 64 bits, so that `can_hold` can compare the size with the range of `Index` before
// anything is narrowed.
std::int64_t triangle_size(std::int64_t n) { return n * (n + 1) / 2; }

std::shared_ptr<const SymTMatrixSpace> lower_triangle(Index n) {
  base::check(QuasiNewton::can_hold(n), "a quasi-Newton matrix has too many entries");
  std::vector<Index> rows;
  std::vector<Index> cols;
  rows.reserve(triangle_size(n));
  cols.reserve(triangle_size(n));
  for (Index i = 1; i <= n; ++i) {
    // Appends i copies of i. For n = 3 the rows are 1, 2, 2, 3, 3, 3 and the columns 1, 1, 2, 1,
    // 2, 3.
    rows.insert(rows.end(), i, i);
    for (Index j = 1; j <= i; ++j) cols.push_back(j);
  }
  return std::make_shared<SymTMatrixSpace>(n, std::move(rows), std::move(cols));
}

/// The share θ of y in the blend θ·y + (1 − θ)·B·s.
double damping(double sBs, double sy) {
  if (sy >= kLeastCurvatureShare * sBs || !(sBs - sy > kSmallestCurvature)) return 1.0;
  // Chosen so that sᵀr is exactly a fifth of sᵀBs. For sᵀBs = 1 and sᵀy = −1, θ is 0.8 / 2 = 0.4,
  // and sᵀr = −0.4 + 0.6 = 0.2.
  return (1.0 - kLeastCurvatureShare) * sBs / (sBs - sy);
}

}  // namespace

bool QuasiNewton::can_hold(Index n) { return std::in_range<Index>(triangle_size(n)); }

QuasiNewton::QuasiNewton(Index n) : B_(lower_triangle(n)) { reset_to_identity_times(1.0); }

void QuasiNewton::reset_to_identity_times(double gamma) {
  const std::span<double> entries = B_.values_mut();
  std::ranges::fill(entries, 0.0);
  // Row i ends with its diagonal entry: for i = 3 that is index 5.
  for (Index i = 1; i <= B_.n_rows(); ++i) entries[triangle_size(i) - 1] = gamma;
}

void QuasiNewton::apply_damped_update(const CurvaturePair& pair) {
  const Index n = B_.n_rows();
  const std::vector<double> q = qp::hessian_product(B_, pair.s);
  const double sBs = blas1::dot(pair.s, q);
  const double theta = damping(sBs, blas1::dot(pair.s, pair.y));
  std::vector<double> r(n);
  for (Index i = 0; i < n; ++i) r[i] = theta * pair.y[i] + (1.0 - theta) * q[i];
  const double sr = blas1::dot(pair.s, r);
  // Both products are divisors below. Written this way, the test also turns away NaN.
  if (!(sBs > kSmallestCurvature && sr > kSmallestCurvature)) return;

  auto entry = B_.values_mut().begin();
  for (Index i = 0; i < n; ++i) {
    // q and r were formed from the old B, so its entries can be overwritten in place. Afterwards
    // B·s = r.
    for (Index j = 0; j <= i; ++j, ++entry) *entry = *entry - q[i] * q[j] / sBs + r[i] * r[j] / sr;
  }
}

void LBfgs::update(CurvaturePair pair) {
  // A step of almost no length is not stored, so it cannot push out a useful pair.
  if (!(blas1::dot(pair.s, pair.s) > kSmallestProduct)) return;
  const double yy = blas1::dot(pair.y, pair.y);
  const double sy = blas1::dot(pair.s, pair.y);
  if (std::ssize(pairs_) == max_history_) pairs_.pop_front();
  pairs_.push_back(std::move(pair));

  // The newest pair sets the scale: s = (1) and y = (4) give 16 / 4 = 4. Without positive
  // curvature the scale is 1.
  reset_to_identity_times(yy > kSmallestProduct && sy > kSmallestProduct ? yy / sy : 1.0);
  for (const CurvaturePair& stored : pairs_) apply_damped_update(stored);
}

}  // namespace tarsel::sqp
